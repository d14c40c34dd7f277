// korvel-documents: writes the manual pages and the bash completion of the
// three programs from their templates, at build time.
//
//   korvel-documents TEMPLATE_DIR OUTPUT_DIR DATE
//
// TEMPLATE_DIR/man/PROGRAM.1.in become OUTPUT_DIR/man/PROGRAM.1, and
// TEMPLATE_DIR/bash-completion/korvel-qmt-cli.in becomes
// OUTPUT_DIR/bash-completion/korvel-qmt-cli. A template that does not fit its
// fillings fails the build.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/program_version.h"
#include "documents.h"
#include "roff.h"

namespace {

namespace fs = std::filesystem;

bool Make(const fs::path& from, const fs::path& to, korvel::docs::Fillings fillings,
          bool manualPage) {
    std::ifstream in(from, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "korvel-documents: cannot read %s\n", from.c_str());
        return false;
    }
    std::string error;
    std::string filled = korvel::docs::Fill(text.str(), fillings, error);
    if (!error.empty()) {
        std::fprintf(stderr, "korvel-documents: %s: %s\n", from.c_str(), error.c_str());
        return false;
    }
    if (manualPage) filled = korvel::docs::WithFallbacks(filled);
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    // Written whole or not at all, so that the build never installs half a page.
    fs::path partial = to;
    partial += ".partial";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << filled;
    out.close();
    if (out) fs::rename(partial, to, ec);
    if (!out || ec) {
        fs::remove(partial, ec);
        std::fprintf(stderr, "korvel-documents: cannot write %s\n", to.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: korvel-documents TEMPLATE_DIR OUTPUT_DIR DATE\n");
        return 2;
    }
    const fs::path templates = argv[1];
    const fs::path output = argv[2];
    const std::string date = argv[3];
    using namespace korvel::docs;

    const auto page = [&](std::string_view program, Fillings fillings) {
        fillings["VERSION"] = std::string(korvel::app::ProgramVersion());
        fillings["DATE"] = date;
        const std::string name = std::string(program) + ".1";
        return Make(templates / "man" / (name + ".in"), output / "man" / name, fillings, true);
    };
    std::string error;
    const Fillings completion = CompletionFillings(error);
    if (!error.empty()) {
        std::fprintf(stderr, "korvel-documents: completion: %s\n", error.c_str());
        return 1;
    }
    // Every document is tried, so that one run names every fault.
    bool made = page("korvel-qmt", WindowPageFillings());
    made = page("korvel-qmt-cli", CliPageFillings()) && made;
    made = page("korvel-unit-sim", SimulatorPageFillings()) && made;
    made = Make(templates / "bash-completion" / "korvel-qmt-cli.in",
                output / "bash-completion" / "korvel-qmt-cli", completion, false) &&
           made;
    return made ? 0 : 1;
}
