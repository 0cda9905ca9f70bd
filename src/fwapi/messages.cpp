/*
 * Exposes the network message buffers to scripts. InputMessage reads integers and strings from a
 * buffer that a script sets, and OutputMessage builds one by appending values. Both are made with
 * create and passed around as shared pointers.
 */
#include <memory>

#include "fwapi/apibinder.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"

// Both message classes are registered in one step, each with its own create.
void fwapi::registerMessageClasses()
{
    // The peek forms read the same widths as the get forms but do not consume. getReadSize,
    // getUnreadSize and eof report how far reading has gone, and skipBytes moves past data without
    // returning it.
    Class<InputMessage>()
        .staticFn("create", [] { return std::make_shared<InputMessage>(); })
        .member("setBuffer", &InputMessage::setBuffer)
        .member("getBuffer", &InputMessage::getBuffer)
        .member("skipBytes", &InputMessage::skipBytes)
        .member("getU8", &InputMessage::getU8)
        .member("getU16", &InputMessage::getU16)
        .member("getU32", &InputMessage::getU32)
        .member("getU64", &InputMessage::getU64)
        .member("getString", &InputMessage::getString)
        .member("peekU8", &InputMessage::peekU8)
        .member("peekU16", &InputMessage::peekU16)
        .member("peekU32", &InputMessage::peekU32)
        .member("peekU64", &InputMessage::peekU64)
        .member("decryptRsa", &InputMessage::decryptRsa)
        .member("getReadSize", &InputMessage::getReadSize)
        .member("getUnreadSize", &InputMessage::getUnreadSize)
        .member("getMessageSize", &InputMessage::getMessageSize)
        .member("eof", &InputMessage::eof);

    // addString and addBytes take their text up to its first zero byte; setBuffer takes all of it.
    Class<OutputMessage>()
        .staticFn("create", [] { return std::make_shared<OutputMessage>(); })
        .member("setBuffer", &OutputMessage::setBuffer)
        .member("getBuffer", &OutputMessage::getBuffer)
        .member("reset", &OutputMessage::reset)
        .member("addU8", &OutputMessage::addU8)
        .member("addU16", &OutputMessage::addU16)
        .member("addU32", &OutputMessage::addU32)
        .member("addU64", &OutputMessage::addU64)
        .member("addString", &OutputMessage::addString)
        .member("addBytes", &OutputMessage::addBytes)
        .member("addPaddingBytes", &OutputMessage::addPaddingBytes)
        .member("encryptRsa", &OutputMessage::encryptRsa)
        .member("getMessageSize", &OutputMessage::getMessageSize)
        .member("setMessageSize", &OutputMessage::setMessageSize)
        .member("getWritePos", &OutputMessage::getWritePos)
        .member("setWritePos", &OutputMessage::setWritePos);
}
