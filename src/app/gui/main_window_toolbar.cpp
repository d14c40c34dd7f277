#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

#include "app/gui/main_window_bars.h"

namespace korvel::app {

namespace {

struct ToolButtonRow {
    const char* name;
    const char* caption;
    const char* hint; // empty: no hint
    bool visible;
};

constexpr ToolButtonRow kToolButtons[] = {
    {"SpdBtnExit", "退出", "Exit Application", true},
    {"SpdBtnOpen", "&加载数据", "Load Object File", true},
    {"SpdBtnLoadMore", "加载更多数据", "", true},
    {"SpdBtnDownLoad", "下载", "下载目标程序到编程器的FLASH中", true},
    {"SpdBtnLdPrj", "打开工程", "加载工程文件", false},
    {"AutoSpdBtn", "自动", "编程、校验并写入Option Bytes", true},
    {"SpdBtnBlankChk", "查空", "目标MCU Flash查空", true},
    {"SpdBtnErase", "擦除", "在线擦除目标MCU Flash", true},
    {"SpdBtnProg", "编程", "将目标代码写入到MCU的Flash中", true},
    {"SpdBtnVerify", "校验", "编程数据的校验", true},
    {"SpdBtnWrtOPB", "写Option Byte", "Option Bytes的写入", true},
    {"SpdBtnStop", "Stop", "Stop the running batch (Esc)", true},
};

} // namespace

QFrame* BuildToolBar(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName("PanelBtns");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedHeight(kToolBarHeight);
    // Automatic programming moves the focus here, so that the next Space or
    // Enter lands on no field; the operator cannot tab to it.
    panel->setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    for (const ToolButtonRow& row : kToolButtons) {
        auto* button = new QToolButton(panel);
        button->setObjectName(row.name);
        button->setText(QString::fromUtf8(row.caption));
        if (*row.hint != '\0') button->setToolTip(QString::fromUtf8(row.hint));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Flat speed buttons never take the focus: Space on a focused button
        // would otherwise click it as well as start automatic programming.
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumSize(56, kToolBarHeight - 8);
        button->setVisible(row.visible);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return panel;
}

} // namespace korvel::app
