// The udev rule fpdconn prints, against the packaged one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "udev/UdevRule.h"

namespace fpdconn {
namespace {

// The lines udev reads: neither comments nor blank lines.
std::vector<std::string> RuleLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The empty check comes first because line[0] is read only for a line that has a
        // character. A '#' after leading blanks would still count as a rule line.
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

TEST(UdevRuleTest, ForFtdisIdsItIsThePackagedRule)
{
    std::ifstream packaged(FPD_PACKAGED_UDEV_RULE);
    ASSERT_TRUE(packaged) << FPD_PACKAGED_UDEV_RULE;
    std::stringstream text;
    text << packaged.rdbuf();
    // Whole lines are compared in order, so the two texts may differ in comments and blank lines
    // but not in a rule's spacing or sequence.
    EXPECT_EQ(RuleLines(UdevRule(kFtdiVendorId, kFt232hProductId)), RuleLines(text.str()));
}

TEST(UdevRuleTest, OtherIdsReachTheMatchAndTheInstructions)
{
    // The product id has leading zeros on purpose: ATTR matches sysfs's four digits, 00a1, while
    // the kernel's PRODUCT value drops the padding, a1.
    const std::string rule = UdevRule(0x1d6b, 0x00a1);
    EXPECT_NE(rule.find("ATTR{idVendor}==\"1d6b\", ATTR{idProduct}==\"00a1\""), std::string::npos) << rule;
    EXPECT_NE(rule.find("sudo install -m 644 70-connusbfifo-1d6b-00a1.rules /etc/udev/rules.d/"), std::string::npos)
        << rule;
    EXPECT_NE(rule.find("--property-match=PRODUCT=1d6b/a1/*"), std::string::npos) << rule;
    EXPECT_EQ(rule.find("0403"), std::string::npos) << rule;
}

TEST(UdevRuleTest, UsbIdsAreOneToFourHexDigits)
{
    // 10000 is one past FFFF, the highest value uint16_t holds.
    const std::pair<const char*, std::optional<uint16_t>> cases[] = {
        {"0403", 0x0403}, {"0x6014", 0x6014}, {"403", 0x0403}, {"FFFF", 0xFFFF}, {"", std::nullopt},
        {"0x", std::nullopt}, {"10000", std::nullopt}, {"04g3", std::nullopt}, {"-1", std::nullopt},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(ParseUsbId(text), id) << text;
}

}  // namespace
}  // namespace fpdconn
