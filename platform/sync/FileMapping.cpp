/*
 * Opens or creates a named shared-memory mapping and maps views of it from offset 0. Create and
 * Open both go through SharedObject, put the mapping's name in front of every error, and record
 * whether the object existed before. MapView checks the length asked for against the mapping's
 * size, then maps a duplicate of the object's descriptor.
 */
#include "platform/sync/FileMapping.h"
#include "platform/sync/SharedMemoryCalls.h"

#include <cerrno>

#include "platform/text/Unicode.h"

namespace platform {
namespace {

std::string ContextOf(std::wstring_view name)
{
    return "file mapping \"" + WideToUtf8(name) + "\"";
}

} // namespace

SystemResult<FileMapping> FileMapping::Create(std::wstring_view name, std::size_t size)
{
    std::string context = ContextOf(name);
    if (size == 0)
        return SystemError("mapping size", EINVAL).WithContext(context);
    auto object = SharedObject::OpenOrCreate(name, ObjectKind::Mapping, size, 1, nullptr);
    if (!object)
        return object.Error().WithContext(context);
    const DWORD lastError = object->Created() ? 0 : ERROR_ALREADY_EXISTS;
    return FileMapping(std::move(*object), std::move(context), lastError);
}

SystemResult<FileMapping> FileMapping::Open(std::wstring_view name)
{
    std::string context = ContextOf(name);
    auto object = SharedObject::OpenExisting(name, ObjectKind::Mapping, 1);
    if (!object)
        return object.Error().WithContext(context);
    // An opened mapping existed before, so it always reports ERROR_ALREADY_EXISTS.
    return FileMapping(std::move(*object), std::move(context), ERROR_ALREADY_EXISTS);
}

SystemResult<MappedView> FileMapping::MapView(std::size_t bytes) const
{
    if (bytes > Size())
        return SystemError("view of " + std::to_string(bytes) + " bytes, mapping of " + std::to_string(Size()),
                           EINVAL)
            .WithContext(m_context);
    // The view owns its own duplicate of the descriptor, so it keeps the object alive after this
    // FileMapping goes.
    auto fd = sys::Dup(m_object.Fd());
    if (!fd)
        return fd.Error().WithContext(m_context);
    // With bytes 0 the whole mapping is mapped: for a 4096-byte mapping, 0 maps 4096 bytes and 100
    // maps 100.
    auto mapping = sys::MapShared(fd->Get(), bytes == 0 ? Size() : bytes);
    if (!mapping)
        return mapping.Error().WithContext(m_context);
    return MappedView(std::move(*fd), std::move(*mapping));
}

} // namespace platform
