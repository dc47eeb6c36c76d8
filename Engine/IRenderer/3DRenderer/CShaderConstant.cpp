/*
 * Keeps a shader constant's bytes in 16-byte rows and records which byte range has changed since
 * clearDirty. The typed setters go through _setSingle or _setArray, which check the type, copy the
 * bytes and report them to markDirty; setMatrix44 takes the same steps itself. Whether the bytes
 * are owned or lie in storage handed in is decided at construction. A binding ties the constant to
 * the renderer's matrices or viewport: applyBinding compares change counters with its snapshots
 * and recomputes through the same setters.
 */
#include "IRenderer/3DRenderer/CShaderConstant.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"

#include <algorithm>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // These types fill whole 16-byte rows already, so their stride is the same alone and in an
        // array.
        bool isWide(TShaderConstantType type)
        {
            return type == TShaderConstantType::Float4x4 || type == TShaderConstantType::Float4 ||
                   type == TShaderConstantType::Int4 || type == TShaderConstantType::UInt4;
        }

        // Relies on a default-constructed SMatrix44F being the identity.
        void writeIdentity(std::uint8_t* destination)
        {
            const SMatrix44F identity;
            std::memcpy(destination, identity.m, 64);
        }
    } // namespace

    // The packed size of one element, without row padding. Bool takes 4 bytes like the other
    // scalars. Struct has no fixed size and ends in the exception, so callers must handle it
    // first.
    std::uint32_t CShaderConstant::getElementSize(TShaderConstantType type)
    {
        switch (type)
        {
        case TShaderConstantType::Float4x4:
            return 64;
        case TShaderConstantType::Float4:
        case TShaderConstantType::Int4:
        case TShaderConstantType::UInt4:
            return 16;
        case TShaderConstantType::Float3:
        case TShaderConstantType::Int3:
        case TShaderConstantType::UInt3:
            return 12;
        case TShaderConstantType::Float2:
        case TShaderConstantType::Int2:
        case TShaderConstantType::UInt2:
            return 8;
        case TShaderConstantType::Int:
        case TShaderConstantType::Bool:
        case TShaderConstantType::Float:
        case TShaderConstantType::UInt:
            return 4;
        default:
            break;
        }
        ORVANE_RAISE(CInvalidOperationException, "Unknown shader constant type!");
    }

    // Elements of an array start 16 bytes apart, but the last one is counted without its padding:
    // four Float3 take 16 * 3 + 12 = 60 bytes. Matrices have no padding, so two take 128. A count
    // of 0 is treated as 1.
    std::uint32_t CShaderConstant::getByteSize(TShaderConstantType type, std::uint32_t count)
    {
        const std::uint32_t element = getElementSize(type);
        if (count <= 1)
        {
            return element;
        }
        if (type == TShaderConstantType::Float4x4)
        {
            return 64 * count;
        }
        return 16 * (count - 1) + element;
    }

    CShaderConstant::CShaderConstant(const CString& name, TShaderConstantType type, std::uint32_t count,
                                     const void* initialValues, void* storage)
        : m_name(name), m_type(type)
    {
        // All checks come before the allocation, because the destructor doesn't run for an object
        // whose constructor throws.
        if (count < 1)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Count must be at least 1 or >= 1 if an array type!");
        }
        // Count and stride are stored in 16 bits, so a larger value would be cut off silently.
        if (count > 0xFFFF)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Count, stride, and numInstances have a max size of 0xffff!");
        }
        const auto code = static_cast<std::uint32_t>(type);
        if (code < 1 || code > 15)
        {
            ORVANE_RAISE(CInvalidOperationException, "Unknown shader constant type!");
        }
        if (type == TShaderConstantType::Struct)
        {
            ORVANE_RAISE(CInvalidOperationException, "This constructor is not supported for struct types!");
        }
        m_count = static_cast<std::uint16_t>(count);
        const std::uint32_t element = getElementSize(type);
        // A lone Float3 gets stride 12, a Float3 in an array 16, and a matrix 64 in both cases.
        const bool matrix = type == TShaderConstantType::Float4x4;
        // Arrays start each element on a 16-byte row.
        m_stride = static_cast<std::uint16_t>(matrix ? 64 : (isWide(type) || count > 1 ? 16 : element));

        if (storage != nullptr)
        {
            // The storage stays the caller's: it must outlive this constant and is never freed
            // here. What it already holds is kept unless initial values are given.
            m_data = static_cast<std::uint8_t*>(storage);
        }
        else
        {
            m_flags |= OwnedFlag;
            // Arrays reserve full rows, the last one included: four Float3 get 64 bytes.
            const std::size_t bytes = count == 1 ? element : static_cast<std::size_t>(count) * (matrix ? 64 : 16);
            m_data = new std::uint8_t[bytes];
            if (count == 1)
            {
                std::memset(m_data, 0, bytes);
            }
            // Matrices start as the identity rather than zero, so an unset one transforms nothing.
            if (matrix)
            {
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    writeIdentity(m_data + 64 * i);
                }
            }
        }

        if (initialValues != nullptr)
        {
            const auto* source = static_cast<const std::uint8_t*>(initialValues);
            // Only a single matrix in owned memory is transposed on the way in. setMatrix44 copies
            // its argument as it is, so the two expect opposite layouts.
            if (matrix && count == 1 && storage == nullptr)
            {
                SMatrix44F given;
                std::memcpy(given.m, source, 64);
                given.transpose();
                std::memcpy(m_data, given.m, 64);
            }
            else if (matrix)
            {
                std::memcpy(m_data, source, static_cast<std::size_t>(count) * 64);
            }
            else
            {
                // The source is packed while the destination follows the stride: element 2 of a
                // Float2 array is read at byte 16 and written at byte 32.
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    std::uint8_t* destination = m_data + static_cast<std::size_t>(i) * m_stride;
                    // The four source bytes are folded into 0 or 1, so a set byte at any position
                    // counts as true.
                    if (type == TShaderConstantType::Bool)
                    {
                        std::uint32_t value = 0;
                        for (std::uint32_t b = 0; b < element; ++b)
                        {
                            value |= source[i * element + b] != 0 ? 1u : 0u;
                        }
                        std::memcpy(destination, &value, 4);
                    }
                    else
                    {
                        std::memcpy(destination, source + static_cast<std::size_t>(i) * element, element);
                    }
                }
            }
        }
        // The range starts out covering the whole constant in strides: four Float3 give 4 * 16 =
        // 64.
        m_dirtyLength = static_cast<std::uint32_t>(m_count) * m_stride;
    }

    // A struct has no element size to derive, so the caller's stride is used for everything. Owned
    // memory starts as zeros; three elements of stride 48 take 144 bytes.
    CShaderConstant::CShaderConstant(const CString& name, std::uint32_t count, std::uint32_t stride, void* storage)
        : m_name(name), m_type(TShaderConstantType::Struct)
    {
        if (count < 1)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Count must be at least 1 or >= 1 if an array type!\n");
        }
        // With both limited to 0xFFFF their product is at most 4294836225, which still fits the
        // 32-bit sizes used below.
        if (count > 0xFFFF || stride > 0xFFFF)
        {
            ORVANE_RAISE(CInvalidArgumentException,
                         "Count, stride, elemSize, and numInstances have a max size of 0xffff!\n");
        }
        m_count = static_cast<std::uint16_t>(count);
        m_stride = static_cast<std::uint16_t>(stride);
        if (storage != nullptr)
        {
            m_data = static_cast<std::uint8_t*>(storage);
        }
        else
        {
            m_flags |= OwnedFlag;
            const std::size_t bytes = static_cast<std::size_t>(count) * stride;
            m_data = new std::uint8_t[bytes];
            std::memset(m_data, 0, bytes);
        }
        m_dirtyLength = static_cast<std::uint32_t>(m_count) * m_stride;
    }

    CShaderConstant::~CShaderConstant()
    {
        if (m_callback != nullptr)
        {
            // The user data goes first, since its pointer lives in the callback object deleted
            // next.
            delete[] m_callback->m_userData;
            delete m_callback;
        }
        delete m_binding;
        // Storage handed in at construction belongs to the caller and is left alone.
        if ((m_flags & OwnedFlag) != 0)
        {
            delete[] m_data;
        }
    }

    std::uint32_t CShaderConstant::getDataSize() const
    {
        // A struct counts its full stride for each element; the other types leave out the padding
        // after the last one. markDirty uses this size as its limit.
        if (m_type == TShaderConstantType::Struct)
        {
            return static_cast<std::uint32_t>(m_count) * m_stride;
        }
        return getByteSize(m_type, m_count);
    }

    void CShaderConstant::clearDirty()
    {
        // With the flag gone, the next markDirty starts a fresh range instead of widening the old
        // one.
        m_flags &= ~DirtyFlag;
        m_dirtyOffset = 0;
        m_dirtyLength = 0;
    }

    // A struct passes for any type as long as its stride equals the given size, so a struct of
    // stride 16 accepts a Float4 write. Other constants need the exact type.
    void CShaderConstant::_checkType(TShaderConstantType type, std::uint32_t size) const
    {
        if (m_type != type && !(m_type == TShaderConstantType::Struct && m_stride == size))
        {
            ORVANE_RAISE(CInvalidOperationException, "Shader constant isn't of the specified type!");
        }
    }

    // Writes the first element only, and only when its bytes differ, so setting the same value
    // again causes no upload. The comparison is bytewise: 0.0 and -0.0 count as different.
    void CShaderConstant::_setSingle(TShaderConstantType type, const void* value, std::uint32_t size)
    {
        _checkType(type, size);
        if (std::memcmp(m_data, value, size) == 0)
        {
            return;
        }
        std::memcpy(m_data, value, size);
        markDirty(0, size);
    }

    void CShaderConstant::setFloat(float value)
    {
        _setSingle(TShaderConstantType::Float, &value, 4);
    }

    // Keeps the low byte in a 4-byte value without reducing it to 0 or 1, so 5 stays 5.
    void CShaderConstant::setBool(std::uint32_t value)
    {
        const std::uint32_t stored = value & 0xFF;
        _setSingle(TShaderConstantType::Bool, &stored, 4);
    }

    void CShaderConstant::setVector2(const SVec2DF& value)
    {
        // Copied into a plain array, so the stored layout doesn't depend on how the vector type is
        // laid out.
        const float values[2] = {value.x, value.y};
        _setSingle(TShaderConstantType::Float2, values, 8);
    }

    void CShaderConstant::setVector3(const SVec3DF& value)
    {
        const float values[3] = {value.x, value.y, value.z};
        _setSingle(TShaderConstantType::Float3, values, 12);
    }

    void CShaderConstant::setVector4(const SVec4DF& value)
    {
        const float values[4] = {value.x, value.y, value.z, value.w};
        _setSingle(TShaderConstantType::Float4, values, 16);
    }

    // Unlike the other single setters this marks the range dirty even for an equal matrix. For
    // bound constants applyBinding already skips the call when no counter has moved.
    void CShaderConstant::setMatrix44(const SMatrix44F& value)
    {
        _checkType(TShaderConstantType::Float4x4, 64);
        std::memcpy(m_data, value.m, 64);
        markDirty(0, 64);
    }

    void CShaderConstant::setScalar32(const void* value, TShaderConstantType type)
    {
        _setSingle(type, value, 4);
    }

    void CShaderConstant::setInt(std::int32_t value)
    {
        // An Int constant is written as Int and anything else is tried as UInt, so a Float
        // constant ends in the type exception of _checkType.
        setScalar32(&value, m_type == TShaderConstantType::Int ? TShaderConstantType::Int : TShaderConstantType::UInt);
    }

    void CShaderConstant::setScalar64(const void* value, TShaderConstantType type)
    {
        _setSingle(type, value, 8);
    }

    void CShaderConstant::setScalar96(const void* value, TShaderConstantType type)
    {
        _setSingle(type, value, 12);
    }

    void CShaderConstant::setScalar128(const void* value, TShaderConstantType type)
    {
        _setSingle(type, value, 16);
    }

    // Copies packed values into elements start to start + count - 1. structStride is only compared
    // with a struct's stride; it says nothing about the source, whose step is elementSize.
    void CShaderConstant::_setArray(TShaderConstantType type, const void* values, std::uint32_t elementSize,
                                    std::uint32_t start, std::uint32_t count, std::uint32_t structStride)
    {
        // Added in 64 bits, because in 32 bits a start of 0xFFFFFFFF with a count of 2 would wrap
        // to 1 and pass.
        if (static_cast<std::uint64_t>(start) + count > m_count)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Buffer overrun!");
        }
        _checkType(type, structStride);
        // Comes after the checks, so an empty write to a constant of the wrong type still throws.
        // It also keeps count - 1 below from wrapping.
        if (count == 0)
        {
            return;
        }
        const auto* source = static_cast<const std::uint8_t*>(values);
        for (std::uint32_t k = 0; k < count; ++k)
        {
            // Only elementSize bytes of each row are written; the padding behind them keeps its
            // content.
            std::memcpy(m_data + static_cast<std::size_t>(start + k) * m_stride, source + static_cast<std::size_t>(k) * elementSize,
                        elementSize);
        }
        if (elementSize == 64)
        {
            markDirty(start * 64, count * 64);
        }
        else if (elementSize == 16)
        {
            markDirty(start * 16, count * 16);
        }
        else
        {
            // Leaves out the padding after the last element, so the range ends within getDataSize.
            // Elements 2 to 4 of five Float3 give offset 32 and length 2 * 16 + 12 = 44, ending at
            // 76, which is the full size.
            markDirty(start * 16, (count - 1) * 16 + elementSize);
        }
    }

    void CShaderConstant::setFloatArray(const float* values, std::uint32_t start, std::uint32_t count)
    {
        _setArray(TShaderConstantType::Float, values, 4, start, count, 16);
    }

    void CShaderConstant::setVector2Array(const SVec2DF* values, std::uint32_t start, std::uint32_t count)
    {
        // Reads the vectors as raw bytes, so SVec2DF has to be exactly two packed floats; the 3D,
        // 4D and matrix versions depend on their types in the same way.
        _setArray(TShaderConstantType::Float2, values, 8, start, count, 16);
    }

    void CShaderConstant::setVector3Array(const SVec3DF* values, std::uint32_t start, std::uint32_t count)
    {
        _setArray(TShaderConstantType::Float3, values, 12, start, count, 16);
    }

    void CShaderConstant::setVector4Array(const SVec4DF* values, std::uint32_t start, std::uint32_t count)
    {
        _setArray(TShaderConstantType::Float4, values, 16, start, count, 16);
    }

    void CShaderConstant::setScalar128Array(const void* values, std::uint32_t start, std::uint32_t count,
                                            TShaderConstantType type)
    {
        _setArray(type, values, 16, start, count, 16);
    }

    void CShaderConstant::setMatrix44Array(const SMatrix44F* values, std::uint32_t start, std::uint32_t count)
    {
        _setArray(TShaderConstantType::Float4x4, values, 64, start, count, 64);
    }

    void CShaderConstant::setScalar32Array(const void* values, std::uint32_t start, std::uint32_t count,
                                           TShaderConstantType type)
    {
        _setArray(type, values, 4, start, count, 16);
    }

    void CShaderConstant::setScalar64Array(const void* values, std::uint32_t start, std::uint32_t count,
                                           TShaderConstantType type)
    {
        _setArray(type, values, 8, start, count, 16);
    }

    void CShaderConstant::setScalar96Array(const void* values, std::uint32_t start, std::uint32_t count,
                                           TShaderConstantType type)
    {
        _setArray(type, values, 12, start, count, 16);
    }

    // Keeps one range rather than a list. Marking bytes 0 to 16 and then 48 to 64 gives 0 to 64,
    // with the untouched gap included.
    void CShaderConstant::markDirty(std::uint32_t offset, std::uint32_t length)
    {
        if (static_cast<std::uint64_t>(offset) + length > getDataSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid startOffset + byteLength!");
        }
        if (!isDirty())
        {
            m_flags |= DirtyFlag;
            m_dirtyOffset = offset;
            m_dirtyLength = length;
            return;
        }
        // The end is worked out first, because it needs the old offset that the next line
        // overwrites.
        const std::uint32_t end = std::max(m_dirtyOffset + m_dirtyLength, offset + length);
        m_dirtyOffset = std::min(m_dirtyOffset, offset);
        m_dirtyLength = end - m_dirtyOffset;
    }

    // The binding is created once and reused, so a pointer returned earlier stays valid when the
    // kind changes. The constant owns it and deletes it in its destructor.
    SShaderConstantBinding* CShaderConstant::setBinding(TShaderConstantBinding kind)
    {
        if (m_binding == nullptr)
        {
            m_binding = new SShaderConstantBinding();
        }
        m_binding->m_kind = kind;
        return m_binding;
    }

    // Recomputes the bound value only when a counter it depends on differs from the snapshot of
    // the last update. The constant must have the matching type: Float4x4 for the matrix kinds,
    // Float4 for the viewport, or a struct of that stride.
    void CShaderConstant::applyBinding(const C3DRenderer* renderer)
    {
        if (m_binding == nullptr || m_binding->m_kind == TShaderConstantBinding::None)
        {
            return;
        }
        // The counters each kind depends on: projection 0, view 1, world 2, previous view 3, previous world 5,
        // viewport 6.
        static constexpr std::uint8_t Projection = 1 << 0;
        static constexpr std::uint8_t View = 1 << 1;
        static constexpr std::uint8_t World = 1 << 2;
        static constexpr std::uint8_t PreviousView = 1 << 3;
        static constexpr std::uint8_t PreviousWorld = 1 << 5;
        static constexpr std::uint8_t Viewport = 1 << 6;
        // Bit i stands for counter i, which is how the loops below read it. WorldViewProjection
        // gives 1 + 2 + 4 = 7 and so watches counters 0, 1 and 2.
        std::uint8_t depends = 0;
        switch (m_binding->m_kind)
        {
        case TShaderConstantBinding::WorldViewProjection:
            depends = Projection | View | World;
            break;
        case TShaderConstantBinding::WorldView:
        case TShaderConstantBinding::InverseWorldView:
            depends = View | World;
            break;
        case TShaderConstantBinding::World:
        case TShaderConstantBinding::InverseWorld:
            depends = World;
            break;
        case TShaderConstantBinding::View:
        case TShaderConstantBinding::InverseView:
            depends = View;
            break;
        case TShaderConstantBinding::Projection:
        case TShaderConstantBinding::InverseProjection:
            depends = Projection;
            break;
        case TShaderConstantBinding::ViewProjection:
            depends = Projection | View;
            break;
        case TShaderConstantBinding::PreviousViewProjection:
            depends = PreviousView | Projection;
            break;
        case TShaderConstantBinding::PreviousWorldViewProjection:
            depends = PreviousWorld | PreviousView | Projection;
            break;
        case TShaderConstantBinding::ViewportSize:
            depends = Viewport;
            break;
        default:
            // Unknown kinds stop here, so the default branch of the second switch is reached by
            // ViewportSize alone.
            ORVANE_RAISE(CInvalidOperationException, "Unknown tracker type");
        }
        bool moved = false;
        for (std::uint32_t i = 0; i < 7; ++i)
        {
            if ((depends & (1u << i)) != 0 &&
                renderer->getChangeCounter(static_cast<TTrackedValue>(i)) != m_binding->m_snapshots[i])
            {
                moved = true;
            }
        }
        if (!moved)
        {
            return;
        }
        // The projection includes the jitter, and the inverse and previous-frame kinds below use
        // this same matrix.
        const SMatrix44F& projection = renderer->getJitteredProjectionMatrix();
        const SMatrix44F& view = renderer->getViewMatrix();
        const SMatrix44F& world = renderer->getWorldMatrix();
        switch (m_binding->m_kind)
        {
        case TShaderConstantBinding::WorldViewProjection:
            setMatrix44(world * view * projection);
            break;
        case TShaderConstantBinding::WorldView:
            setMatrix44(world * view);
            break;
        case TShaderConstantBinding::InverseWorldView:
            setMatrix44((world * view).inverse());
            break;
        case TShaderConstantBinding::World:
            setMatrix44(world);
            break;
        case TShaderConstantBinding::View:
            setMatrix44(view);
            break;
        case TShaderConstantBinding::Projection:
            setMatrix44(projection);
            break;
        case TShaderConstantBinding::InverseWorld:
            setMatrix44(world.inverse());
            break;
        case TShaderConstantBinding::ViewProjection:
            setMatrix44(view * projection);
            break;
        case TShaderConstantBinding::InverseView:
            setMatrix44(view.inverse());
            break;
        case TShaderConstantBinding::InverseProjection:
            setMatrix44(projection.inverse());
            break;
        case TShaderConstantBinding::PreviousViewProjection:
            // Only the view, and below also the world, come from the previous frame; the
            // projection is the current one, which is why the mask watches its counter too.
            setMatrix44(renderer->getPreviousViewMatrix() * projection);
            break;
        case TShaderConstantBinding::PreviousWorldViewProjection:
            setMatrix44(renderer->getPreviousWorldMatrix() * renderer->getPreviousViewMatrix() * projection);
            break;
        default:
        {
            SViewport viewport;
            renderer->getViewport(viewport);
            // Size and reciprocal size together: 1280 x 720 gives about (1280, 720, 0.00078,
            // 0.00139).
            setVector4(SVec4DF(viewport.m_width, viewport.m_height, 1.0f / viewport.m_width, 1.0f / viewport.m_height));
            break;
        }
        }
        // Snapshots are taken after the setter has succeeded. If it throws on a wrong type they
        // stay old, and the next call tries again.
        for (std::uint32_t i = 0; i < 7; ++i)
        {
            if ((depends & (1u << i)) != 0)
            {
                m_binding->m_snapshots[i] = renderer->getChangeCounter(static_cast<TTrackedValue>(i));
            }
        }
    }

    // Replaces the current callback, or just removes it when function is null. The user data is
    // copied, so the caller's buffer may go away afterwards; with a size other than 0 it must
    // point to that many readable bytes.
    void CShaderConstant::setUpdateCallback(void (*function)(const void*, std::uint32_t, CShaderConstant*),
                                            const void* userData, std::uint32_t size)
    {
        if (m_callback != nullptr)
        {
            delete[] m_callback->m_userData;
            delete m_callback;
            // Cleared at once, so neither the early return below nor a failed allocation leaves
            // the destructor a deleted pointer.
            m_callback = nullptr;
        }
        if (function == nullptr)
        {
            return;
        }
        m_callback = new SShaderConstantCallback();
        m_callback->m_function = function;
        m_callback->m_userDataSize = size;
        if (size != 0)
        {
            m_callback->m_userData = new std::uint8_t[size];
            std::memcpy(m_callback->m_userData, userData, size);
        }
    }
} // namespace Orvane::Engine
