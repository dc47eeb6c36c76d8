#include "Platform/D3D11/CZeroedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace Orvane::D3D11
{
    namespace
    {
        // Below this the heap serves: small blocks are touched whole by any use anyway.
        constexpr std::size_t MappedFrom = 64 * 1024;

        int pageMapFile()
        {
            // Page table entries of this process: bit 63 present, bit 62 swapped out.
            static const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
            return fd;
        }
    } // namespace

    CZeroedMemory::~CZeroedMemory()
    {
        release();
    }

    std::size_t CZeroedMemory::pageSize()
    {
        static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return size;
    }

    void CZeroedMemory::release()
    {
        if (m_data != nullptr)
        {
            if (m_mapped)
            {
                ::munmap(m_data, m_size);
            }
            else
            {
                std::free(m_data);
            }
        }
        m_data = nullptr;
        m_size = 0;
        m_mapped = false;
    }

    void CZeroedMemory::allocate(std::size_t size)
    {
        release();
        if (size == 0)
        {
            return;
        }
        if (size >= MappedFrom)
        {
            void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED)
            {
                m_data = static_cast<std::uint8_t*>(p);
                m_size = size;
                m_mapped = true;
                return;
            }
        }
        m_data = static_cast<std::uint8_t*>(std::calloc(size, 1));
        if (m_data == nullptr)
        {
            throw std::bad_alloc();
        }
        m_size = size;
    }

    void CZeroedMemory::touchedPages(std::vector<std::uint8_t>& flags) const
    {
        const std::size_t page = pageSize();
        const std::size_t pages = (m_size + page - 1) / page;
        flags.assign(pages, 1);
        const int fd = pageMapFile();
        if (!m_mapped || fd < 0 || pages == 0)
        {
            return;
        }
        std::vector<std::uint64_t> entries(pages);
        const std::size_t bytes = pages * sizeof(std::uint64_t);
        const off_t at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(m_data) / page * sizeof(std::uint64_t));
        if (::pread(fd, entries.data(), bytes, at) != static_cast<ssize_t>(bytes))
        {
            return;
        }
        for (std::size_t i = 0; i < pages; ++i)
        {
            flags[i] = (entries[i] >> 62) != 0 ? 1 : 0;
        }
    }
} // namespace Orvane::D3D11
