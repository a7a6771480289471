// SPDX-License-Identifier: MIT
#pragma once

#include "config/param_map.h"
#include "link/link_rules.h"

#include <QString>
#include <array>

// What a configuration dialog's status field says when the meter gave no
// answer to its reads or writes. No widgets here.

// Which of the read-back's four blocks (registers 1-8, 9-16, 17-24, 25-32)
// got no answer in one tick.
using FailedBlocks = std::array<bool, kReadBackRegisters / kReadBackBlock>;

// Why nothing came back, from the link's condition after the failed call:
// "端口未打开", "从站7无应答", "从站7应答异常" (for a write "从站7拒绝写入"), ...
// A condition that names no failure (a link that keeps none) reads as no answer.
QString unansweredCause(LinkCondition condition, int slave, bool write);

// The read-back's part of the status after one tick: empty when every block
// was read, "从站7无应答：设置未读到" when none was, else the registers that
// were not read ("从站7无应答：寄存器9～16、25～32未读到").
QString readBackFailureText(const FailedBlocks& failed, LinkCondition condition, int slave);

// A write of parameter `caption` that the meter did not take, after its
// repeat: "从站7无应答：报警1吸合值未写入", "从站7拒绝写入：通讯地址未写入".
QString writeFailureText(LinkCondition condition, int slave, const QString& caption);
