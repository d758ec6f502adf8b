#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// Byte access to a file being read, either already in memory or through a descriptor, so
// that a reader never needs more of the file in memory than it is working on. Read and
// ReadRows throw FileFault when the bytes cannot be had; callers only ask for ranges inside
// Size().
class ByteSource {
  public:
    explicit ByteSource(std::int64_t size) : size_(size) {}
    virtual ~ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    std::int64_t Size() const { return size_; }
    virtual void Read(std::int64_t off, void* dst, std::size_t len) = 0;
    // Up to len bytes at off (fewer only at the end of the file). Never throws: returns the
    // count, or -errno when reading failed.
    virtual std::int64_t ReadSome(std::int64_t off, void* dst, std::size_t len) noexcept = 0;
    // Reads count consecutive rows of rowBytes starting at off, row i into rows[i].
    virtual void ReadRows(std::int64_t off, std::size_t rowBytes, std::uint8_t* const* rows,
                          int count);
    // The bytes of a range, in scratch unless the source can point at them.
    virtual const std::uint8_t* View(std::int64_t off, std::size_t len,
                                     std::vector<std::uint8_t>& scratch);
    // The whole file when it is in memory, else nullptr.
    virtual const std::uint8_t* Mapped() const { return nullptr; }

  private:
    std::int64_t size_;
};

class MemorySource : public ByteSource {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size)
        : ByteSource(static_cast<std::int64_t>(size)), data_(data) {}
    void Read(std::int64_t off, void* dst, std::size_t len) override;
    std::int64_t ReadSome(std::int64_t off, void* dst, std::size_t len) noexcept override;
    const std::uint8_t* View(std::int64_t off, std::size_t len,
                             std::vector<std::uint8_t>& scratch) override;
    const std::uint8_t* Mapped() const override { return data_; }

  private:
    const std::uint8_t* data_;
};

// A regular file opened for reading. Anything else (a folder, a named pipe, a device, a
// socket) is refused before it is opened, so that opening never waits on a pipe or a device:
// the constructor throws Exception "Cannot open NAME: why.". Links to regular files are
// followed.
class FileSource : public ByteSource {
  public:
    explicit FileSource(const QString& path);
    ~FileSource() override;
    const QString& Name() const { return name_; }
    void Read(std::int64_t off, void* dst, std::size_t len) override;
    std::int64_t ReadSome(std::int64_t off, void* dst, std::size_t len) noexcept override;
    // One preadv per IOV_MAX rows: the rows land straight in place, in whatever order the
    // pointers give, without a staging buffer.
    void ReadRows(std::int64_t off, std::size_t rowBytes, std::uint8_t* const* rows,
                  int count) override;

  private:
    struct Opened {
        int fd;
        std::int64_t size;
    };
    static Opened OpenChecked(const QString& path);
    FileSource(Opened f, const QString& path) : ByteSource(f.size), fd_(f.fd), name_(path) {}
    int fd_;
    QString name_;
};

// Reads a range of a source front to back in pieces of a fixed size, for decoders that want
// a stream of bytes. The pieces are what the reader holds of the file at any time.
class SourceStream {
  public:
    static constexpr std::size_t PieceBytes = 64 * 1024;
    SourceStream(ByteSource& src, std::int64_t off, std::int64_t len)
        : src_(src), at_(off), end_(off + len) {}
    // The next piece, or an empty one at the end of the range. Returns -errno when reading
    // failed, else the piece's size; data points at it until the next call.
    std::int64_t Next(const std::uint8_t*& data) noexcept;
    std::int64_t Position() const { return at_; }

  private:
    ByteSource& src_;
    std::int64_t at_, end_;
    std::vector<std::uint8_t> piece_;
};
