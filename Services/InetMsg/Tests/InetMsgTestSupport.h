// Helpers of the message tests: a message fed from buffers that stay alive
// (the parser keeps what arrives in one piece where it lies).
#pragma once

#include "Services/InetMsg/InetMsg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace inettest {

class Feed {
public:
    Feed() : m_msg(CInetMsg::Create()) {}

    CInetMsg* operator->() const { return m_msg.get(); }
    CInetMsg* Get() const { return m_msg.get(); }

    // Parses one arrival; remembers the result.
    bool Put(const std::string& data)
    {
        m_buffers.push_back(std::make_unique<std::vector<char>>(data.begin(), data.end()));
        std::vector<char>& buffer = *m_buffers.back();
        ok = m_msg->Parse(&complete, &used, buffer.data(), static_cast<uint32_t>(buffer.size()));
        return ok;
    }
    // Parses the text in pieces of the given size; stops at an error or at
    // completion. Returns whether it completed without error.
    bool PutInPieces(const std::string& text, size_t piece)
    {
        for (size_t at = 0; at < text.size(); at += piece) {
            if (!Put(text.substr(at, piece)))
                return false;
            if (complete)
                return true;
        }
        return complete;
    }
    std::string Error() const { return m_msg->GetError() != nullptr ? m_msg->GetError() : ""; }
    // The check number of the last error ("line N"), or 0.
    int ErrorLine() const
    {
        const std::string error = Error();
        const size_t at = error.find(", line ");
        return at == std::string::npos ? 0 : std::atoi(error.c_str() + at + 7);
    }
    std::string Value(char code) const
    {
        const IInetValue* value = m_msg->FirstValueCode(code);
        return value != nullptr ? std::string(value->Text(), value->Length()) : "<none>";
    }
    std::vector<std::string> Values(const char* name) const
    {
        std::vector<std::string> values;
        const IInetHeader* header = m_msg->FindHeader(name);
        if (header != nullptr) {
            for (const IInetValue* v = header->FirstValue(); v != nullptr; v = v->Next())
                values.emplace_back(v->Text(), v->Length());
        }
        return values;
    }
    std::string Body()
    {
        const char* body = m_msg->GetBody();
        return body != nullptr ? std::string(body, m_msg->GetBodyLength()) : "<null>";
    }

    bool ok = false;
    bool complete = false;
    uint32_t used = 0;

private:
    std::unique_ptr<CInetMsg> m_msg;
    std::vector<std::unique_ptr<std::vector<char>>> m_buffers;
};

// A complete request "P /a STS/1.0" with the given header lines and body.
inline std::string Request(const std::string& headers, const std::string& body = "")
{
    std::string text = "P /a STS/1.0\r\n" + headers;
    if (!body.empty())
        text += "l:" + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

} // namespace inettest
