// File > Print... to a PDF file, the page read back with pdftoppm and compared with the
// picture.
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

#include "InputFixture.h"
#include "base/Exception.h"
#include "bitmap/PictureMeta.h"
#include "core/files/PhotoTestFile.h"
#include "toolkit/PrintPicture.h"
#include "toolkit/TDialog.h"

namespace {

// Four blocks of colour, each 20 x 15 pixels: red, green / blue, yellow (B, G, R bytes).
void FourBlocks(TBitmap& b) {
    b.Allocate(40, 30, pf24bit);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = b.ScanLine(y) + 3 * x;
            const int block = (y >= 15) * 2 + (x >= 20);
            static const std::uint8_t colours[4][3] = {
                {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 255, 255}};
            p[0] = colours[block][0], p[1] = colours[block][1], p[2] = colours[block][2];
        }
}

struct PrintCase {
    const char* name;
    int placement;      // the item of the dialog's picture tab
    double ppi;         // the picture's resolution (0: the file gives none)
    double widthInches; // how wide the picture comes out
};

void PrintTo(const PrintCase& c, std::ostream* os) {
    *os << c.name;
}

class PrintTest : public InputTest, public ::testing::WithParamInterface<PrintCase> {};

// Rendered at this many dots per inch.
constexpr int Dpi = 50;

// The PDF file's page as pdftoppm renders it; null when it could not.
QImage RenderPage(const QString& pdf, const QString& png) {
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-r"), QString::number(Dpi), QStringLiteral("-png"),
                    QStringLiteral("-singlefile"), pdf, png});
    if (!pdftoppm.waitForFinished(30000) || pdftoppm.exitCode() != 0)
        return {};
    return QImage(png + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The part of the page that is not white.
QRect Printed(const QImage& page) {
    QRect printed;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixel(x, y) != 0xFFFFFFFFu)
                printed |= QRect(x, y, 1, 1);
    return printed;
}

bool HavePdftoppm() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

TEST_P(PrintTest, PrintsThePictureOnAPdfPage) {
    const PrintCase& c = GetParam();
    if (!HavePdftoppm())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed; scripts/bootstrap --test";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TBitmap picture;
    FourBlocks(picture);
    if (c.ppi > 0) {
        auto meta = std::make_shared<TPictureMeta>();
        meta->resolution = {c.ppi, c.ppi, TResolution::Inch};
        picture.SetMeta(meta);
    }
    LoadPicture(picture);
    // A selection frame on the view is not printed.
    Drag(QPoint(2, 2), QPoint(30, 25));
    QPrinter& printer = TForm1Probe::Printer(*Form1);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("page.pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    printer.setFullPage(false);

    bool shown = false;
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QPrintDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        shown = true;
        auto* group = dialog->findChild<TRadioGroup*>(QStringLiteral("PrintPlacementGroup"));
        ASSERT_NE(group, nullptr);
        group->Button(c.placement)->click();
        TypeKey(Qt::Key_Return); // Print
    });
    TypeKey(Qt::Key_P, Qt::ControlModifier);
    Idle();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    const QImage page = RenderPage(dir.filePath("page.pdf"), dir.filePath("page"));
    ASSERT_FALSE(page.isNull());
    // One A4 page: 210 x 297 mm.
    EXPECT_NEAR(page.width(), 210 / 25.4 * Dpi, 1);
    EXPECT_NEAR(page.height(), 297 / 25.4 * Dpi, 1);

    const QRect printed = Printed(page);
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_NEAR(printed.width(), c.widthInches * Dpi, 1.5);
    EXPECT_NEAR(printed.height(), c.widthInches * 0.75 * Dpi, 1.5);
    // Centred in the printable area, which is centred on the page.
    EXPECT_NEAR(printed.center().x(), page.width() / 2.0, 1.5);
    EXPECT_NEAR(printed.center().y(), page.height() / 2.0, 1.5);
    // Each block's middle has its colour (no frame, no scaling blur).
    const QRgb expected[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
    for (int block = 0; block < 4; ++block) {
        const int x = printed.left() + printed.width() * ((block % 2) * 2 + 1) / 4;
        const int y = printed.top() + printed.height() * ((block / 2) * 2 + 1) / 4;
        EXPECT_EQ(page.pixel(x, y), expected[block] | 0xFF000000u) << "block " << block;
    }
}

// The printable area of A4 less 10 mm margins is 190 x 277 mm: a 4 : 3 picture fitted is
// 190 mm wide.
INSTANTIATE_TEST_SUITE_P(Placements, PrintTest,
                         ::testing::ValuesIn(std::vector<PrintCase>{
                             {"FittedToThePage", 0, 0, 190 / 25.4},
                             {"FittedToThePageWhateverItsResolution", 0, 300, 190 / 25.4},
                             {"AtItsResolution", 1, 20, 2.0}, // 40 pixels at 20 per inch
                             {"AtTheScreensResolutionWhenTheFileGivesNone", 1, 0, 40 / 96.0},
                             {"AtItsResolutionShrunkToThePage", 1, 1, 190 / 25.4}, // 40 inches wide
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

// Transparent parts come out white (the paper), whatever colour their pixels hold; a file that
// cannot be written is an error that names it.
TEST(PrintPictureTest, TransparentPartsAreWhiteAndAnUnwritableFileIsNamed) {
    if (!HavePdftoppm())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed; scripts/bootstrap --test";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The left half opaque blue, the right half black with no cover.
    TBitmap picture;
    picture.Allocate(40, 30, pf32bit);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 4 * x;
            p[0] = x < 20 ? 255 : 0, p[1] = p[2] = 0, p[3] = x < 20 ? 255 : 0;
        }
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(dir.filePath("page.pdf"));
    PrintPicture(printer, picture, TPrintPlacement::FitPage);
    const QImage page = RenderPage(dir.filePath("page.pdf"), dir.filePath("page"));
    ASSERT_FALSE(page.isNull());
    const QRect printed = Printed(page);
    EXPECT_NEAR(double(printed.width()) / printed.height(), 20.0 / 30.0, 0.05)
        << "only the opaque half shows";
    EXPECT_EQ(page.pixel(printed.center()), qRgb(0, 0, 255));

    const QString unwritable = dir.filePath("no such folder/page.pdf");
    printer.setOutputFileName(unwritable);
    try {
        PrintPicture(printer, picture, TPrintPlacement::FitPage);
        ADD_FAILURE() << "printing to a folder that does not exist succeeded";
    } catch (const Exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(unwritable)) << e.what();
    }
}

// A picture with a colour profile is printed in sRGB, its colours converted as LittleCMS
// converts them.
TEST(PrintPictureTest, ColoursAreConvertedFromThePicturesProfileToSrgb) {
    if (!HavePdftoppm())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed; scripts/bootstrap --test";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::uint8_t bgr[3] = {40, 160, 90};
    TBitmap picture;
    picture.Allocate(40, 30, pf24bit);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            std::memcpy(picture.ScanLine(y) + 3 * x, bgr, 3);
    auto meta = std::make_shared<TPictureMeta>();
    meta->iccProfile = phototest::MakeProfile(true); // wide primaries, gamma 2.2
    picture.SetMeta(meta);

    cmsHPROFILE wide =
        cmsOpenProfileFromMem(meta->iccProfile.data(), cmsUInt32Number(meta->iccProfile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(wide, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    std::uint8_t expected[3];
    cmsDoTransform(t, bgr, expected, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(wide);
    ASSERT_NE(std::memcmp(expected, bgr, 3), 0) << "the profile must change the colour";

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(dir.filePath("page.pdf"));
    PrintPicture(printer, picture, TPrintPlacement::FitPage);
    const QImage page = RenderPage(dir.filePath("page.pdf"), dir.filePath("page"));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.pixel(Printed(page).center()), qRgb(expected[2], expected[1], expected[0]));
}

} // namespace
