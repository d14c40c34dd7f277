#pragma once
// The manual pages and the command line's bash completion, made from the
// programs' own option tables: templates hold the prose, and each @NAME@ in
// them is filled from the tables here, so that a command or an option the
// programs take cannot be missing from what is installed beside them.

#include <map>
#include <string>
#include <string_view>

namespace korvel::docs {

using Fillings = std::map<std::string, std::string, std::less<>>;

Fillings CliPageFillings();
Fillings WindowPageFillings();
Fillings SimulatorPageFillings();
// `error` says when the table cannot be completed (one option name taking
// two kinds of value).
Fillings CompletionFillings(std::string& error);

// `text` with each @NAME@ replaced by its filling (the filling is not read
// again). `error` names a placeholder without a filling or a filling the
// template leaves unused; the text is then not to be used.
std::string Fill(std::string_view text, const Fillings& fillings, std::string& error);

} // namespace korvel::docs
