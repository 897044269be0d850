// Internals shared by the document and the parser (not for other folders).
#pragma once

#include "Services/RapidXml/RapidXml.h"

namespace RapidXml {

// Pool memory of a document block (what CXParser::Alloc gives).
void* DocAlloc(XmlDocument* doc, size_t size, bool zero, uint32_t align);
// Copies length bytes of text into the pool, terminated.
char* DocCopyText(XmlDocument* doc, const char* text, size_t length);
// A zeroed node of the kind in the document's pool.
XmlNode* NewNode(XmlDocument* doc, uint32_t kind);
// A zeroed attribute record in the document's pool.
XmlAttrNode* NewAttr(XmlDocument* doc);
// Appends child as the last child of parent.
void LinkChild(XmlNode* parent, XmlNode* child);
// Appends attr as the last attribute of parent.
void LinkAttr(XmlNode* parent, XmlAttrNode* attr);

} // namespace RapidXml
