#include "driver/errors.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include <zlib.h>

#include "platform/os.h"

Exception::Exception(std::string message) : message_(std::move(message)) {}

Exception::~Exception() = default;

std::string_view Exception::message() const { return message_; }

namespace {

std::string fileMessage(std::string_view fileName, std::string_view text)
{
    std::string message(fileName);
    message += ": ";
    message += text;
    return message;
}

// The system's text for a code. A text the system gives in a form that
// can't be turned into UTF-8 ends the run with that failure in its place.
// Where the system has no text for the code, the code itself is shown, in
// the form Windows' own tools use, so that the line still says something.
std::string systemText(std::uint32_t code)
{
    std::string text;
    if (platform::systemErrorText(code, text) != platform::kSuccess)
        throw Exception("Couldn't convert string: " + text);
    if (text.empty()) {
        char shown[24];
        (void)std::snprintf(shown, sizeof shown, "error 0x%08X", static_cast<unsigned>(code));
        text = shown;
    }
    return text;
}

} // namespace

FileException::FileException(std::string_view fileName, std::uint32_t systemCode)
    : Exception(fileMessage(fileName, systemText(systemCode))), systemCode_(systemCode)
{
}

FileException::FileException(std::string_view fileName, std::uint32_t code, std::string_view text)
    : Exception(fileMessage(fileName, text)), systemCode_(code)
{
}

ZlibException::ZlibException(int zlibResult) : Exception(std::string(messageFor(zlibResult))) {}

std::string_view ZlibException::messageFor(int zlibResult)
{
    switch (zlibResult) {
    case Z_STREAM_END: return "stream end";
    case Z_NEED_DICT: return "need dict";
    case Z_ERRNO: return "errno";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "mem error";
    case Z_BUF_ERROR: return "buf error";
    case Z_VERSION_ERROR: return "version error";
    default: return "unknown error";
    }
}

std::string_view OutOfMemoryException::message() const { return "Out of memory"; }

namespace {

// At namespace scope, not a function's static: a function's static is
// guarded against a second thread, and on newer MinGW-w64 that guard brings
// in Windows Vista's condition variables, which the exe must not import.
std::exception_ptr outOfMemory;

void onFailedNew() { OutOfMemoryException::raise(); }

} // namespace

void OutOfMemoryException::prepare()
{
    if (!outOfMemory)
        outOfMemory = std::make_exception_ptr(OutOfMemoryException());
    std::set_new_handler(onFailedNew);
}

void OutOfMemoryException::raise()
{
    // rethrow_exception hands on the prepared object itself; only the small
    // header that the runtime adds can need memory, and the runtime keeps an
    // emergency pool for exactly that.
    if (outOfMemory)
        std::rethrow_exception(outOfMemory);
    throw OutOfMemoryException();
}

namespace {

// The text of "ArrayBoundsError %.*s(%u)", built by parts so that a module
// name of any length fits.
std::string boundsMessage(std::string_view moduleName, std::uint32_t lineNumber)
{
    char number[16];
    const auto end = std::to_chars(number, number + sizeof number, lineNumber).ptr;
    std::string text("ArrayBoundsError ");
    text += moduleName;
    text += '(';
    text.append(number, end);
    text += ')';
    return text;
}

} // namespace

ArrayBoundsError::ArrayBoundsError(std::string_view moduleName, std::uint32_t lineNumber)
    : Error(boundsMessage(moduleName, lineNumber)), moduleName_(moduleName), lineNumber_(lineNumber)
{
}
