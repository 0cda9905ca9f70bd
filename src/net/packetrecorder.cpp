/*
 * Holds the records folder in a function-local static that setFolder replaces. acceptName combines
 * the updater's name check with a test for slashes. The recorder truncates its file on open. Each
 * message becomes a hex line timed from construction; received messages skip their header fields,
 * and the first sent message is dropped.
 */
#include "net/packetrecorder.h"

#include <system_error>

#include "core/clock.h"
#include "core/logger.h"
#include "core/updater.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"

namespace {

std::filesystem::path& folderValue()
{
    // A relative path, resolved against the working directory at each open.
    static std::filesystem::path folder = "records";
    return folder;
}

} // namespace

const std::filesystem::path& records::folder() { return folderValue(); }

void records::setFolder(std::filesystem::path folder) { folderValue() = std::move(folder); }

bool records::acceptName(std::string_view name)
{
    if (updater::isSafeUpdateName(name) && name.find('/') == std::string_view::npos)
        return true;
    g_logger.error("Refusing record file '{}': the name must be a plain file name", name);
    return false;
}

PacketRecorder::PacketRecorder(std::string_view file) : m_start(g_clock.millis())
{
    if (!records::acceptName(file))
        return;
    std::error_code ignored;
    // A failed create is ignored: the open below then fails and the recorder stays silent.
    std::filesystem::create_directories(records::folder(), ignored);
    m_file.open(records::folder() / std::filesystem::path(file), std::ios::out | std::ios::trunc);
}

PacketRecorder::~PacketRecorder() = default;

void PacketRecorder::addInputPacket(const InputMessage& message)
{
    const std::string_view whole = message.getBuffer();
    // The bytes between the header position and the body: with header room 8 and header position
    // 2, six bytes are skipped.
    const size_t skip = size_t(message.getMaxHeaderSize()) - message.getHeaderPos();
    if (whole.size() > skip)
        writeLine('<', {reinterpret_cast<const uint8_t*>(whole.data()) + skip, whole.size() - skip});
}

void PacketRecorder::addOutputPacket(OutputMessage& message)
{
    // The flag clears so that every later sent message is written.
    if (m_skipNextSent) {
        m_skipNextSent = false;
        return;
    }
    writeLine('>', message.message());
}

void PacketRecorder::writeLine(char direction, std::span<const uint8_t> bytes)
{
    if (!m_file.is_open() || bytes.empty())
        return;
    static constexpr char digits[] = "0123456789abcdef";
    std::string line;
    line.reserve(32 + bytes.size() * 2);
    line += direction;
    line += ' ';
    // Milliseconds since the recorder was constructed.
    line += std::to_string(g_clock.millis() - m_start);
    line += ' ';
    for (const uint8_t byte : bytes) {
        line += digits[byte >> 4];
        line += digits[byte & 15];
    }
    line += '\n';
    m_file << line;
}
