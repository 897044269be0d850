// The records of a message's headers, values and parts (internal to the
// folder). All of them live in the message's pool and are never destroyed
// one by one: Reset drops them together.
#pragma once

#include "Services/InetMsg/InetMsg.h"

// Holds a parsed header as three levels of lists: the message's list of headers, each header's
// list of values, and each value's list of parts. Every record carries its own link and a pointer
// to the list it sits in, so a record alone is enough to step to its neighbours. Names and texts
// are plain pointers with a length beside them; the defaulted destructors free none of them, so
// whoever fills a record must point it at text that lasts until Reset.
class CInetMsg::Part final : public IInetPart {
public:
    explicit Part(TList<Part>* list);
    const char* Name() const override { return m_name; }
    uint32_t NameLength() const override { return m_nameLength; }
    const char* Value() const override { return m_value; }
    uint32_t ValueLength() const override { return m_valueLength; }
    IInetPart* Next() const override;
    ~Part() override = default;

    TLink m_link;
    TList<Part>* m_list;
    const char* m_name = nullptr;
    uint32_t m_nameLength = 0;
    const char* m_value = nullptr;
    uint32_t m_valueLength = 0;
};

class CInetMsg::HeaderValue final : public IInetValue {
public:
    explicit HeaderValue(TList<HeaderValue>* list);
    const char* Text() const override { return m_text; }
    uint32_t Length() const override { return m_length; }
    IInetValue* Next() const override;
    IInetValue* Prev() const override;
    ~HeaderValue() override = default;

    TLink m_link;
    TList<HeaderValue>* m_list;
    const char* m_text = nullptr;
    uint32_t m_length = 0;
    bool m_split = false;
    TList<Part> m_parts;
};

class CInetMsg::Header final : public IInetHeader {
public:
    explicit Header(TList<Header>* list);
    const char* Name() const override { return m_name; }
    uint32_t NameLength() const override { return m_nameLength; }
    IInetValue* FirstValue() const override;
    IInetValue* LastValue() const override;
    IInetHeader* Next() const override;
    ~Header() override = default;

    TLink m_link;
    TList<Header>* m_list;
    const char* m_name = nullptr;
    uint32_t m_nameLength = 0;
    TList<HeaderValue> m_values;
    // Goes stale as soon as a value is added to or removed from m_values.
    const char* m_joined = nullptr;   // GetHeaderText's cache
};
