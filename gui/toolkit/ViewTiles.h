#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The view's converted 64 x 64 tiles of a picture. Their buffers live in a pool of slots that
// is kept while the picture changes: an edit or a new picture of the same size only marks
// tiles unconverted, so a repaint after an edit of the whole picture converts into the same
// memory instead of allocating and faulting in hundreds of buffers again.
//
// Every slot's pixels are 0xFFRRGGBB: the slots start with alpha 0xFF everywhere, and the
// conversions write only the three colour bytes of each pixel.
class TViewTiles {
  public:
    static constexpr int Shift = 6, Side = 1 << Shift, Pixels = Side * Side;

    // A picture of tilesX x tilesY tiles: none converted. The pool is kept.
    void Reset(int tilesX, int tilesY);
    // Tiles tx0..tx1 x ty0..ty1 (clipped to the picture) are no longer converted.
    void Forget(int tx0, int tx1, int ty0, int ty1);
    void ForgetAll();
    // Gives back the pool's memory.
    void Release();

    // The converted tile (tx, ty), or nullptr.
    const std::uint32_t* Find(int tx, int ty) const {
        const std::int32_t s = slotOf_[std::size_t(ty) * std::size_t(tilesX_) + std::size_t(tx)];
        return s < 0 ? nullptr : SlotPixels(s);
    }
    // A slot for tile (tx, ty), which must not be converted yet, to convert it into. When the
    // pool is full, tiles outside keep = {tx0, tx1, ty0, ty1} make room; the pool grows past
    // its limit only when keep itself holds more tiles than that.
    std::uint32_t* Claim(int tx, int ty, const int (&keep)[4]);

  private:
    std::uint32_t* SlotPixels(std::int32_t s) const {
        return chunks_[std::size_t(s) / ChunkSlots].get() +
               std::size_t(s) % ChunkSlots * std::size_t(Pixels);
    }
    void Free(std::int32_t s);

    static constexpr std::size_t ChunkSlots = 64; // 1 MiB of tiles per allocation
    int tilesX_ = 0, tilesY_ = 0;
    std::vector<std::int32_t> slotOf_; // per tile: its slot, or -1
    std::vector<std::int32_t> tileOf_; // per slot: its tile, or -1 when free
    std::vector<std::int32_t> free_;   // the free slots
    std::vector<std::unique_ptr<std::uint32_t[]>> chunks_;
};
