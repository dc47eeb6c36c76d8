#pragma once
// Zero-filled memory for map shadows and their mirrors. Large blocks are mapped from the kernel, which zeroes a
// page when it is first touched: a buffer of megabytes of which a map writes a few kilobytes costs those pages
// only (first touches are dear, on virtual machines above all). Pages never touched are known to hold zeros,
// so callers skip them instead of reading them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane::D3D11
{
    class CZeroedMemory
    {
    public:
        CZeroedMemory() = default;
        ~CZeroedMemory();
        CZeroedMemory(const CZeroedMemory&) = delete;
        CZeroedMemory& operator=(const CZeroedMemory&) = delete;

        // Replaces the contents with `size` zero bytes. A trackable block of a size the kernel maps lives in a
        // memory file, so that writes can go through a view whose written pages are found afterwards. A block in
        // huge pages (not trackable) starts on a huge-page boundary and asks the kernel for transparent huge
        // pages: its first touch then costs one fault per 2 MB instead of one per 4 KB. A block from the heap
        // (neither) is taken from the allocator whatever its size: for blocks written whole each time, whose
        // untouched pages would save nothing, the heap's pages are already faulted in.
        void allocate(std::size_t size, bool trackable = false, bool hugePages = false, bool fromHeap = false);
        std::uint8_t* data() { return m_data; }
        const std::uint8_t* data() const { return m_data; }
        std::size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }

        static std::size_t pageSize();
        // One flag per page of [0, size()): 0 where the page was never touched and so holds zeros. Small blocks
        // and blocks whose pages cannot be asked for answer 1 everywhere.
        void touchedPages(std::vector<std::uint8_t>& flags) const;

        // A view of the whole block that reads its contents and whose writes land in private copies of the pages
        // (copy on write), or null where the block cannot give one (not trackable, or a view is open).
        std::uint8_t* beginWrite();
        // Copies the pages written through the view into the block and closes the view; [first, last) spans
        // them, page-aligned (first == last when none was written).
        void endWrite(std::size_t& first, std::size_t& last);
        bool isWriting() const { return m_view != nullptr; }

    private:
        void release();

        std::uint8_t* m_data = nullptr;
        std::size_t m_size = 0;
        bool m_mapped = false;
        // The memory file of a trackable block, and the open write view.
        int m_file = -1;
        std::uint8_t* m_view = nullptr;
    };
} // namespace Orvane::D3D11
