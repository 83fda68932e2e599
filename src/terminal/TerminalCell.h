#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrum {

// A colour in 32 bits: an index or 24-bit RGB in the low bits, the kind in bits 24-25. The top six bits
// carry part of the cell's hyperlink id and its protection (see TerminalCell), so both move with the cell.
struct TerminalColor {
    enum Kind : uint32_t { Default = 0, Indexed = 1u << 24, Rgb = 2u << 24 };
    static constexpr uint32_t KindMask = 3u << 24;
    static constexpr int LinkShift = 26;
    static constexpr uint32_t LinkMask = 0x3fu << LinkShift;
    uint32_t value; // no initialiser: vectors of cells then clear with memset; {} gives Default

    static constexpr TerminalColor defaultColor() { return {Default}; }
    static constexpr TerminalColor indexed(uint8_t index) { return {Indexed | index}; }
    static constexpr TerminalColor rgb(uint8_t red, uint8_t green, uint8_t blue) {
        return {Rgb | uint32_t(red) << 16 | uint32_t(green) << 8 | blue};
    }

    Kind kind() const { return Kind(value & KindMask); }
    bool isDefault() const { return (value & ~LinkMask) == Default; }
    TerminalColor withoutLink() const { return {value & ~LinkMask}; }
    uint8_t index() const { return uint8_t(value & 0xff); }
    uint8_t red() const { return uint8_t(value >> 16); }
    uint8_t green() const { return uint8_t(value >> 8); }
    uint8_t blue() const { return uint8_t(value); }

    friend bool operator==(TerminalColor, TerminalColor) = default;
};

// One cell in 12 bytes: the character (or a cluster id) in the low 21 bits of `content`, the pen's
// attributes and the cell's role in the bits above. A content of 0 is an empty cell.
struct TerminalCell {
    enum : uint32_t {
        CharacterMask = 0x1fffff,
        Bold = 1u << 21,
        Italic = 1u << 22,
        UnderlineShift = 23, // two bits: single, double, curly
        UnderlineMask = 3u << UnderlineShift,
        Blink = 1u << 25,
        Reverse = 1u << 26,
        Strike = 1u << 27,
        Conceal = 1u << 28,
        AttributeMask = Bold | Italic | UnderlineMask | Blink | Reverse | Strike | Conceal,
        Cluster = 1u << 29,  // the low bits index the grid's cluster table (base plus combining marks)
        Wide = 1u << 30,     // first half of a two-column character
        WideTail = 1u << 31, // second half: draws nothing itself
    };

    // No initialisers, as for TerminalColor: TerminalCell{} is the empty cell in default colours.
    uint32_t content;
    TerminalColor foreground;
    TerminalColor background;

    // Hyperlink ids are 11 bits, split over the spare top bits of the two colours; 0 is no link. The top
    // bit of the background marks a character that selective erase must keep (DECSCA).
    static constexpr uint32_t LinkLimit = 1u << 11;
    static constexpr uint32_t ProtectedBit = 1u << 31;
    static constexpr void setLink(TerminalColor& foreground, TerminalColor& background, uint32_t link) {
        foreground.value = (foreground.value & ~TerminalColor::LinkMask) | (link & 0x3f)
                                                                               << TerminalColor::LinkShift;
        background.value = (background.value & ~(TerminalColor::LinkMask & ~ProtectedBit)) |
                           (link >> 6 & 0x1f) << TerminalColor::LinkShift;
    }

    uint32_t character() const { return content & CharacterMask; }
    uint32_t link() const {
        return foreground.value >> TerminalColor::LinkShift |
               (background.value >> TerminalColor::LinkShift & 0x1f) << 6;
    }
    bool isProtected() const { return (background.value & ProtectedBit) != 0; }
    uint32_t attributes() const { return content & AttributeMask; }
    int underline() const { return int((content & UnderlineMask) >> UnderlineShift); }
    bool has(uint32_t flag) const { return (content & flag) != 0; }
    bool isEmpty() const { return character() == 0; }

    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

static_assert(sizeof(TerminalCell) == 12);
static_assert(offsetof(TerminalCell, background) ==
              offsetof(TerminalCell, foreground) + sizeof(TerminalColor));

// Grows without zeroing: lines are cleared with one memset after they change size, not cell by cell.
template <typename T> struct UninitializedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitializedAllocator<U>; };
    UninitializedAllocator() = default;
    template <typename U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U> void construct(U* pointer) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(pointer)) U;
    }
    template <typename U, typename... Args> void construct(U* pointer, Args&&... args) {
        std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), pointer,
                                                            std::forward<Args>(args)...);
    }
};

using TerminalCells = std::vector<TerminalCell, UninitializedAllocator<TerminalCell>>;

struct TerminalLine {
    // Set when the text ran past the last column onto the next line (an automatic wrap).
    static constexpr uint8_t Wrapped = 1u << 3;

    TerminalCells cells;
    // Double-width / double-height line marks as the emulator reports them (bit 0 wide, bits 1-2 height),
    // and Wrapped.
    uint8_t lineInfo = 0;
    // Cells from this column on are known to be empty (all zero), so clearing or trimming the line can
    // stop there. Whoever writes anything else past it raises it; the default knows nothing.
    uint16_t blankFrom = UINT16_MAX;
    // In a copy of a scroll-back line (or a row the view took): the link targets its cells' link ids
    // named, as (id, target) pairs. Empty on the screen, whose ids name the link table's slots.
    std::vector<std::pair<uint32_t, uint32_t>> links;
    // On the screen: what a narrower screen cut off the end of the line (the cells from column cutFrom
    // on), and a check of what the line showed then. While it still shows that, a wider screen and the
    // scroll-back show the cells again; an erase to the end of the line or a new line drops them.
    TerminalCells cut;
    uint64_t cutCheck = 0;
    uint16_t cutFrom = 0;

    bool isWrapped() const { return (lineInfo & Wrapped) != 0; }
    void markWritten(size_t end) {
        if (end > blankFrom)
            blankFrom = end >= UINT16_MAX ? uint16_t(UINT16_MAX) : uint16_t(end);
    }
};

} // namespace kestrum
