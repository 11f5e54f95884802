// The error kinds. Every failure the program raises is one of these objects;
// the top-level handler uses nothing of them but message(). The handler
// also catches what the C++ runtime raises on its own (std::bad_alloc before
// the out-of-memory instance is ready, any other std::exception), so that
// even those end with one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Exception {
public:
    explicit Exception(std::string message);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception();

    virtual std::string_view message() const;

protected:
    Exception() = default;

private:
    std::string message_;
};

// A failure of the file system on a named file. The message is the name, ": "
// and the system's own text for the code (or the program's, for its own).
class FileException : public Exception {
public:
    FileException(std::string_view fileName, std::uint32_t systemCode);
    // For a code of the program's own, which no system has a text for.
    FileException(std::string_view fileName, std::uint32_t code, std::string_view text);
    std::uint32_t systemCode() const { return systemCode_; }

private:
    std::uint32_t systemCode_;
};

// A zlib result that ends the inflate stage. Only the message, chosen by the
// result, is kept.
class ZlibException : public Exception {
public:
    explicit ZlibException(int zlibResult);
    static std::string_view messageFor(int zlibResult);
};

// Memory that can't be had. The instance is made at start-up so that raising
// it later needs no allocation of its own.
class OutOfMemoryException : public Exception {
public:
    std::string_view message() const override;

    // Makes the one instance and routes failing `new` to raise(). Runs before
    // the job.
    static void prepare();
    [[noreturn]] static void raise();
};

class Error : public Exception {
public:
    using Exception::Exception;
};

class ArrayBoundsError : public Error {
public:
    ArrayBoundsError(std::string_view moduleName, std::uint32_t lineNumber);
    std::string_view moduleName() const { return moduleName_; }
    std::uint32_t lineNumber() const { return lineNumber_; }

private:
    std::string moduleName_;
    std::uint32_t lineNumber_;
};
