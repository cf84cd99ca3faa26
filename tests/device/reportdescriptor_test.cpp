#include "device/reportdescriptor.h"

#include <gtest/gtest.h>

TEST(ReportDescriptorTest, LengthsOfUnnumberedReports) {
    // A vendor page with 64-byte input and output reports and no report ids.
    const std::vector<std::uint8_t> d = {
        0x06, 0x00, 0xFF,  // usage page (vendor)
        0x09, 0x01,        // usage
        0xA1, 0x01,        // collection (application)
        0x15, 0x00, 0x26, 0xFF, 0x00,  // logical 0 to 255
        0x75, 0x08,        // report size 8
        0x95, 0x40,        // report count 64
        0x09, 0x01, 0x81, 0x02,  // input
        0x95, 0x40,
        0x09, 0x01, 0x91, 0x02,  // output
        0xC0,
    };
    const ReportLengths lengths = ParseReportDescriptor(d);
    EXPECT_EQ(lengths.input, 65);
    EXPECT_EQ(lengths.output, 65);
    EXPECT_FALSE(lengths.numberedReports);
}

TEST(ReportDescriptorTest, LongestNumberedReportCounts) {
    const std::vector<std::uint8_t> d = {
        0x85, 0x01, 0x75, 0x08, 0x95, 0x03, 0x81, 0x02,  // report 1: 3 input bytes
        0x85, 0x02, 0x75, 0x01, 0x95, 0x0C, 0x81, 0x02,  // report 2: 12 input bits
        0xA4, 0x75, 0x08, 0x95, 0x07, 0x91, 0x02, 0xB4,  // push, 7 output bytes, pop
        0x91, 0x02,                                      // 12 more output bits after the pop
    };
    const ReportLengths lengths = ParseReportDescriptor(d);
    EXPECT_TRUE(lengths.numberedReports);
    EXPECT_EQ(lengths.input, 4);    // 3 bytes and the id
    EXPECT_EQ(lengths.output, 10);  // 7 bytes + 12 bits = 9 bytes, and the id
}

TEST(ReportDescriptorTest, TruncatedDescriptorsAreSafe) {
    EXPECT_EQ(ParseReportDescriptor({}).input, 0);
    EXPECT_EQ(ParseReportDescriptor({0x95}).output, 0);
    EXPECT_EQ(ParseReportDescriptor({0xFE, 0x40}).input, 0);
}
