#pragma once

// The libraries' own command-line tools (cwebp, dwebp, tiffcp, ...) as the reference for the
// codecs: running them, and the PAM files they read and write.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap/TBitmap.h"

// Whether the tool is installed.
inline bool HasTool(const QString& tool) {
    return !QStandardPaths::findExecutable(tool).isEmpty();
}

// Runs the tool and returns its exit code (-1 when it did not run to its end).
inline int RunTool(const QString& tool, const QStringList& args, QByteArray* err = nullptr) {
    QProcess p;
    p.start(QStandardPaths::findExecutable(tool), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (err)
        *err = p.readAllStandardError();
    return p.exitCode();
}

// The colours of every pixel, row by row, as 0xAARRGGBB.
inline std::vector<std::uint32_t> Colours(const TBitmap& pic) {
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t(pic.Width()) * std::size_t(pic.Height()));
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x)
            out.push_back(pic.PixelColor(x, y));
    return out;
}

// A picture of gradients and edges, with alpha falling across it when alpha is asked for.
inline void MakeTestPicture(TBitmap& pic, int w, int h, bool alpha) {
    pic.Allocate(w, h, alpha ? pf32bit : pf24bit);
    const int bpp = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = pic.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = row + x * bpp;
            p[0] = std::uint8_t(x * 255 / std::max(1, w - 1));
            p[1] = std::uint8_t(y * 255 / std::max(1, h - 1));
            p[2] = std::uint8_t(((x / 8 + y / 8) % 2) ? 220 : 30);
            if (alpha)
                p[3] = std::uint8_t(255 - (x + y) * 255 / std::max(1, w + h - 2));
        }
    }
}

// A PAM file (RGB, or RGB_ALPHA for pf32bit) of the picture, for the tools to read.
inline void WritePam(const QString& path, const TBitmap& pic) {
    const bool alpha = pic.PixelFormat() == pf32bit;
    QByteArray data =
        QString("P7\nWIDTH %1\nHEIGHT %2\nDEPTH %3\nMAXVAL 255\nTUPLTYPE %4\nENDHDR\n")
            .arg(pic.Width())
            .arg(pic.Height())
            .arg(alpha ? 4 : 3)
            .arg(alpha ? "RGB_ALPHA" : "RGB")
            .toLatin1();
    for (std::uint32_t c : Colours(pic)) {
        data.append(char(c >> 16)).append(char(c >> 8)).append(char(c));
        if (alpha)
            data.append(char(c >> 24));
    }
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

// The pixels of a PAM file a tool wrote (RGB or RGB_ALPHA, 8 bits), as 0xAARRGGBB; empty when
// it cannot be read.
struct PamPixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> colours;
};
inline PamPixels ReadPam(const QString& path) {
    QFile f(path);
    PamPixels out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray data = f.readAll();
    const int end = data.indexOf("ENDHDR\n");
    if (!data.startsWith("P7\n") || end < 0)
        return out;
    int depth = 0;
    for (const QByteArray& line : data.left(end).split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 2)
            continue;
        if (words[0] == "WIDTH")
            out.width = words[1].toInt();
        else if (words[0] == "HEIGHT")
            out.height = words[1].toInt();
        else if (words[0] == "DEPTH")
            depth = words[1].toInt();
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData()) + end + 7;
    const std::size_t n = std::size_t(out.width) * std::size_t(out.height);
    if ((depth != 3 && depth != 4) || std::size_t(data.size() - end - 7) < n * std::size_t(depth))
        return PamPixels{};
    for (std::size_t i = 0; i < n; ++i, p += depth)
        out.colours.push_back((depth == 4 ? std::uint32_t(p[3]) << 24 : 0xFF000000u) |
                              std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
    return out;
}

// The largest difference of one sample between two lists of colours (256 when they differ in
// length).
inline int MaxDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            most = std::max(most, std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)));
    return most;
}

inline std::vector<std::uint8_t> FileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

inline void WriteBytes(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}
