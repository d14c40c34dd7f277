/*
 * Drives CliSurface on string streams: a question must return its third argument, here Abort and
 * not the first button, and print it to stdout, while a message box goes to stderr.
 */
#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "app/cli/cli_surface.h"

using namespace korvel;
using operations::BoxButton;

TEST(CliSurface, AQuestionGetsItsSafeAnswerAndIsPrinted) {
    std::ostringstream out, err;
    app::cli::CliIo io{out, err};
    app::cli::CliSurface surface(io);
    const std::array buttons{BoxButton::Yes, BoxButton::Abort};
    EXPECT_EQ(surface.question("数据校验不正确！", buttons, BoxButton::Abort), BoxButton::Abort);
    EXPECT_EQ(out.str(), "数据校验不正确！ [Abort]\n");
    surface.messageBox("请加载目标文件！");
    EXPECT_EQ(err.str(), "请加载目标文件！\n") << "boxes nobody can answer go to stderr";
}
