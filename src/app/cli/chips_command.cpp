/*
 * Prints a header and one tab-separated row for each catalogue model, family by family, and
 * returns kExitOk whatever the catalogue holds.
 */
#include "app/cli/chips_command.h"

#include <cstdio>

#include "app/cli/cli_session.h"
#include "chips/chip_catalogue.h"

namespace korvel::app::cli {

int RunChipsCommand(const CliArguments&, CliSession& run) {
    CliIo& io = run.io();
    // Tab-separated so that the names' trailing spaces survive a script's cut.
    io.out << "family\tname\tfamilyCode\tmodelIndex\tflashKB\tnvmBytes\n";
    for (const chips::FamilyInfo& family : chips::Families()) {
        const auto names = chips::ModelNames(family.family);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The place in the name list is also the index given to CatalogueModel; one that
            // yields no model is passed over without a row.
            const auto model = chips::CatalogueModel(family.family, i);
            if (!model) continue;
            // Four 32-bit numbers and three tabs need at most 43 characters and the terminating
            // zero.
            char codes[64];
            std::snprintf(codes, sizeof codes, "0x%02X\t%u\t%u\t%u", unsigned{model->familyCode},
                          unsigned{model->modelIndex}, unsigned{model->flashSizeKB},
                          unsigned{model->nvmSize});
            io.out << family.member << '\t' << model->name << '\t' << codes << '\n';
        }
    }
    io.out.flush();
    return kExitOk;
}

} // namespace korvel::app::cli
