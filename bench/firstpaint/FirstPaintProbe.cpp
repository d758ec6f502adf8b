// Times a viewer's first paint of a picture from outside, the same way for every program: the
// clock starts just before the program is started, and the root window of the X server (Xvfb,
// where every window draws straight into the screen) is read at a few points every half
// millisecond until all of them show the test photo's colour. The program's peak resident
// memory is read from /proc once it has had time to load the whole picture, and the program
// is then ended.
//
//   pictavo_first_paint_probe --make PATH            writes the 6000 x 4000 test photo
//   pictavo_first_paint_probe [--settle S] -- PROGRAM ARGS...
//
// The second form prints one line: "paint_ms=<ms> peak_kib=<KiB>" (paint_ms=-1 when the
// picture never showed within 10 s).
#include <xcb/xcb.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bitmap/TBitmap.h"
#include "files/PictureFile.h"

extern char** environ;

namespace {

constexpr int W = 6000, H = 4000;

// A photo-like picture whose every part is some shade of magenta (smooth changes of
// brightness, fine noise, a few sharp edges), so that a point of the screen is known to show
// it whatever the viewer's scale and placement.
void MakePhoto(const char* path) {
    TBitmap pic;
    pic.Allocate(W, H, pf24bit);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 7.0f);
    for (int y = 0; y < H; ++y) {
        std::uint8_t* row = pic.ScanLine(y);
        for (int x = 0; x < W; ++x) {
            const float fx = float(x) / W, fy = float(y) / H;
            float shade = 25 * std::sin(7.0f * fx + 3.0f * fy) + 15 * std::cos(11.0f * fx * fy);
            if (((x / 250) + (y / 250)) % 5 == 0)
                shade -= 20;
            const float n = noise(rng);
            auto clamp = [](float v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[3 * x] = clamp(190 + shade + n);                  // blue
            row[3 * x + 1] = clamp(45 + 0.3f * shade + 0.5f * n); // green
            row[3 * x + 2] = clamp(205 + 0.8f * shade + n);       // red
        }
    }
    SavePicture(QString::fromUtf8(path), PictureJpeg, pic);
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Whether the screen pixel is one of the photo's: strongly red and blue, little green (window
// faces, menus, the root and black or white backgrounds are none of these).
bool PhotoColour(std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > 120 && b > 110 && g < 120 && r - g > 60 && b - g > 50;
}

long PeakKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {
        MakePhoto(argv[2]);
        return 0;
    }
    double settle = 2.0;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--settle") == 0 && first + 1 < argc)
            settle = std::atof(argv[++first]);
        else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        } else
            break;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s --make PATH | [--settle S] -- PROGRAM ARGS...\n", argv[0]);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int sw = screen->width_in_pixels, sh = screen->height_in_pixels;
    // Points that every viewer's picture covers on a 1280 x 1024 screen: the main window's
    // view starts some 270 pixels from the left and 220 from the top of it (where the window
    // manager places the window), and the other viewers show the picture from near the top
    // left corner.
    (void)sw;
    (void)sh;
    const std::vector<std::pair<int, int>> points = {
        {400, 300}, {500, 400}, {600, 300}, {650, 420}};

    const double start = Now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
        std::perror("posix_spawnp");
        return 1;
    }
    double painted = -1;
    while (Now() - start < 10.0) {
        bool all = true;
        for (const auto& [x, y] : points) {
            xcb_get_image_reply_t* img =
                xcb_get_image_reply(c,
                                    xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                                  std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
                                    nullptr);
            std::uint32_t pixel = 0;
            if (img && xcb_get_image_data_length(img) >= 4)
                std::memcpy(&pixel, xcb_get_image_data(img), 4);
            std::free(img);
            if (!PhotoColour(pixel)) {
                all = false;
                break;
            }
        }
        if (all) {
            painted = Now() - start;
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            break;
        }
        usleep(500);
    }
    long peak = -1;
    if (pid > 0) {
        const double until = Now() + settle;
        while (Now() < until)
            usleep(10000);
        peak = PeakKib(pid);
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    xcb_disconnect(c);
    std::printf("paint_ms=%.1f peak_kib=%ld\n", painted < 0 ? -1.0 : painted * 1000, peak);
    return painted < 0 ? 1 : 0;
}
