#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string_view>

#include "script/luaobject.h"

class InputMessage;
class OutputMessage;

// Record files: one text line per message of a game session, "<" for a received and ">" for
// a sent one, the milliseconds since the recording started and the body as lower-case hex:
//   < 1534 1e0a00
// They live in the folder "records" below the working directory (tests move it). A name is
// a plain file name: one holding a path separator, a ".." or an absolute path is refused.
namespace records {

const std::filesystem::path& folder();
void setFolder(std::filesystem::path folder);
// Whether the name is a plain file name; logs the refusal otherwise.
bool acceptName(std::string_view name);

} // namespace records

// Writes the lines of one session. The first message sent is the login, which carries the
// account's credentials: it never reaches the file. Empty messages are not written (their
// line would not read back). A file that cannot be created leaves the recorder silent.
class PacketRecorder : public LuaObject
{
public:
    explicit PacketRecorder(std::string_view file);
    ~PacketRecorder() override;

    void addInputPacket(const InputMessage& message);
    void addOutputPacket(OutputMessage& message);

    bool isOpen() const { return m_file.is_open(); }

private:
    void writeLine(char direction, std::span<const uint8_t> bytes);

    int64_t m_start; // g_clock milliseconds
    std::ofstream m_file;
    bool m_skipNextSent = true;
};

using PacketRecorderPtr = std::shared_ptr<PacketRecorder>;
