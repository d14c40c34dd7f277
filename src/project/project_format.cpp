#include "project/project_format.h"

#include <utility>

namespace korvel::project {
namespace {

// Other members of the product line; written for information only. No name
// holds the text key's letter, which a text field could not carry.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 23> kModelNames = {{
    {0, "Korvel100SP"},   {1, "Korvel100MP"},   {2, "Korvel100GP"},  {3, "Korvel110SP"},
    {4, "Korvel110GP"},   {5, "Korvel120SP"},   {6, "Korvel120GP"},  {7, "Korvel150SP"},
    {8, "Korvel150GP"},   {9, "Korvel200SP"},   {10, "Korvel200MP"}, {11, "Korvel200GP"},
    {13, "Korvel200LKS"}, {14, "Korvel200CPT"}, {15, "Korvel200FG"}, {16, "Korvel200SC"},
    {17, "Korvel210GP"},  {18, "Korvel220GP"},  {19, "Korvel250GP"}, {20, "Korvel300SP"},
    {21, "Korvel300GP"},  {22, "Korvel400GP"},  {23, "Korvel800GP"},
}};

} // namespace

std::string_view ProgrammerModelName(std::uint8_t modelCode) {
    for (const auto& [code, name] : kModelNames)
        if (code == modelCode) return name;
    return kDefaultProgrammerModelName;
}

} // namespace korvel::project
