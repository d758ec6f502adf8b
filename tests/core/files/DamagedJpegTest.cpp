// A damaged JPEG file that libjpeg can still decode opens, and the reader tells of the damage:
// one line naming the file and what is wrong, given to the collector of the thread that reads.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "JpegTestFile.h"
#include "bitmap/TBitmap.h"
#include "files/JpegCodec.h"
#include "files/PictureFile.h"
#include "files/ReadWarnings.h"

namespace {

std::vector<std::uint8_t> Photo() {
    jpegtest::JpegRecipe s;
    s.width = 64;
    s.height = 48;
    // Within 64 x 48, x * 3 peaks at 189 and y * 5 at 235, so both fit a byte; x * y reaches 2961
    // and is masked to its low eight bits.
    s.pixel = [](int x, int y, std::uint8_t* p) {
        p[0] = std::uint8_t(x * 3);
        p[1] = std::uint8_t(y * 5);
        p[2] = std::uint8_t((x * y) & 255);
    };
    return jpegtest::MakeJpeg(s);
}

// The offset of the first byte of entropy-coded data (after the SOS segment).
std::size_t ScanData(const std::vector<std::uint8_t>& v) {
    // Stopping three bytes short of the end keeps both length bytes in range. That length counts
    // itself but not the marker: 00 0C after a marker at i puts the data at i + 2 + 12.
    for (std::size_t i = 0; i + 3 < v.size(); ++i)
        if (v[i] == 0xFF && v[i + 1] == 0xDA)
            return i + 2 + (std::size_t(v[i + 2]) << 8 | v[i + 3]);
    return v.size();
}

struct DamageCase {
    std::string name;
    // Takes the file by value and returns the changed copy; a lambda without captures converts to
    // this pointer.
    std::vector<std::uint8_t> (*damage)(std::vector<std::uint8_t>);
    std::string mentions; // part of libjpeg's words for it
};

// googletest prints a failing parameter with this operator; without it, the output would be the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const DamageCase& c) {
    return os << c.name;
}

class DamagedJpegTest : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedJpegTest, OpensAndTellsWhichFileAndWhatIsWrong) {
    const std::vector<std::uint8_t> bytes = GetParam().damage(Photo());
    QTemporaryDir dir;
    const QString path = dir.filePath("holiday.jpg");
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, so the reader below sees the file at its full length.
    std::fclose(f);

    TBitmap picture;
    TReadWarnings damage;
    {
        // The inner block ends the collector's scope before the second load, which has to run
        // without one.
        TReadWarningsScope collect(&damage);
        LoadPicture(path, 1, picture);
    }
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(picture.Height(), 48);
    // An assertion that stops the test, because the next line reads element 0.
    ASSERT_EQ(damage.Lines.size(), 1u);
    const std::string& line = damage.Lines[0];
    EXPECT_NE(line.find(path.toStdString()), std::string::npos) << line;
    EXPECT_NE(line.find("damaged"), std::string::npos) << line;
    EXPECT_NE(line.find(GetParam().mentions), std::string::npos) << line;

    // Without a collector the file opens all the same.
    TBitmap again;
    LoadPicture(path, 1, again);
    EXPECT_EQ(again.Width(), 64);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedJpegTest,
                         testing::Values(DamageCase{"Cut",
                                                    [](std::vector<std::uint8_t> v) {
                                                        // With data starting at 600 in a file of 1000 bytes,
                                                        // 800 remain: the headers stay whole, and the end
                                                        // marker goes with the tail.
                                                        v.resize(ScanData(v) +
                                                                 (v.size() - ScanData(v)) / 2);
                                                        return v;
                                                    },
                                                    "premature end of JPEG file"},
                                         DamageCase{"MarkerInsideTheData",
                                                    [](std::vector<std::uint8_t> v) {
                                                        // Two bytes a third of the way into the data are
                                                        // overwritten, not inserted, so the file keeps its
                                                        // length and coded data still follows the false end.
                                                        const std::size_t at =
                                                            ScanData(v) +
                                                            (v.size() - ScanData(v)) / 3;
                                                        v[at] = 0xFF;
                                                        v[at + 1] =
                                                            0xD9; // an end marker halfway through
                                                        return v;
                                                    },
                                                    "corrupt JPEG data"}),
                         [](const auto& info) { return info.param.name; });

TEST(DamagedJpegTest, AWholeFileGivesNoWarning) {
    const std::vector<std::uint8_t> bytes = Photo();
    TBitmap picture;
    TReadWarnings damage;
    // Declared after the list it fills, so it is destroyed first.
    TReadWarningsScope collect(&damage);
    DecodeJpegMemory(bytes.data(), bytes.size(), "whole.jpg", picture);
    EXPECT_TRUE(damage.Lines.empty());
}

} // namespace
