/*
 * Binds a canvas to its target bitmap and tracks a pen position; MoveTo and LineTo both leave the
 * pen at the point given.
 */
#include "platform/TCanvas.h"

TCanvas::TCanvas(TBitmap& target) : target_(target) {}
TCanvas::~TCanvas() = default;
void TCanvas::Draw(int, int, const TBitmap&) {}
void TCanvas::CopyRect(const TRect&, const TBitmap&, const TRect&) {}
void TCanvas::Rectangle(int, int, int, int) {}
void TCanvas::Ellipse(int, int, int, int) {}
void TCanvas::MoveTo(int x, int y) { penX_ = x; penY_ = y; }
void TCanvas::LineTo(int x, int y) { penX_ = x; penY_ = y; }
void TCanvas::FillRect(const TRect&) {}
