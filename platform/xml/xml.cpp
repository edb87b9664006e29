/*
 * Wraps Qt's DOM so that callers pass and receive UTF-8 standard strings. An XmlElement is a light
 * handle: copies share one node, and a change through any of them shows in the document the node
 * belongs to. XmlDocument gets its tree from Create or a load, hands out elements through Root,
 * and writes the tree back as text. A load parses into a separate document and takes it over only
 * on success; a failed one leaves an empty document and the reason in error_.
 */
#include "platform/xml/xml.h"

#include <QByteArray>
#include <QDomProcessingInstruction>
#include <QDomText>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s); }

// An empty name matches every element.
bool Matches(const QDomElement& e, std::string_view name) {
  return name.empty() || e.tagName() == Q(name);
}

// The declaration always says UTF-8, because that is what SaveToString writes, whatever the loaded
// file declared.
void SetUtf8Declaration(QDomDocument& doc) {
  for (QDomNode n = doc.firstChild(); !n.isNull();) {
    // Fetched before the removal, since a removed node no longer leads to its sibling.
    QDomNode next = n.nextSibling();
    if (n.isProcessingInstruction() && n.toProcessingInstruction().target() == u"xml")
      doc.removeChild(n);
    n = next;
  }
  // XML allows nothing before the declaration, so it goes in front of the first child. In a
  // document still empty, as in Create, it becomes the only child.
  doc.insertBefore(doc.createProcessingInstruction(
                       QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")),
                   doc.firstChild());
}

}  // namespace

std::string XmlElement::Name() const { return element_.tagName().toStdString(); }

XmlElement XmlElement::FirstChild(std::string_view name) const {
  if (IsNull()) return {};
  // Only elements are looked at; text and comments between them are passed over.
  return XmlElement(name.empty() ? element_.firstChildElement()
                                 : element_.firstChildElement(Q(name)));
}

XmlElement XmlElement::NextSibling(std::string_view name) const {
  if (IsNull()) return {};
  return XmlElement(name.empty() ? element_.nextSiblingElement()
                                 : element_.nextSiblingElement(Q(name)));
}

// The handles are gathered before the caller sees any, so children may be removed while going
// through the result.
std::vector<XmlElement> XmlElement::Children(std::string_view name) const {
  std::vector<XmlElement> out;
  if (IsNull()) return out;
  for (QDomElement e = element_.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    if (Matches(e, name)) out.emplace_back(e);
  return out;
}

XmlElement XmlElement::AppendChild(std::string_view name) {
  if (IsNull() || name.empty()) return {};
  // Nodes are made by the document that will hold them. The handle returned is the live node, so
  // attributes set on it land in the tree.
  QDomElement child = element_.ownerDocument().createElement(Q(name));
  element_.appendChild(child);
  return XmlElement(child);
}

bool XmlElement::RemoveChild(const XmlElement& child) {
  // Compares the nodes themselves, not their content: a grandchild or an element from elsewhere is
  // refused.
  if (IsNull() || child.IsNull() || child.element_.parentNode() != element_) return false;
  return !element_.removeChild(child.element_).isNull();
}

bool XmlElement::HasAttribute(std::string_view name) const {
  return !IsNull() && element_.hasAttribute(Q(name));
}

void XmlElement::RemoveAttribute(std::string_view name) {
  if (!IsNull()) element_.removeAttribute(Q(name));
}

void XmlElement::SetAttribute(std::string_view name, std::string_view value) {
  if (!IsNull() && !name.empty()) element_.setAttribute(Q(name), Q(value));
}

void XmlElement::SetAttribute(std::string_view name, bool value) {
  // The explicit view selects the text overload, which also does the checks for null and empty
  // names.
  SetAttribute(name, std::string_view(value ? "1" : "0"));
}

void XmlElement::SetAttribute(std::string_view name, double value) {
  // Checked here because this overload writes to the element directly.
  if (IsNull() || name.empty()) return;
  // Qt writes -0.0 as "0"; the sign is kept so that the value reads back identical.
  element_.setAttribute(Q(name), value == 0.0 && std::signbit(value)
                                     ? QStringLiteral("-0")
                                     : QString::number(value, 'g', QLocale::FloatingPointShortest));
}

std::string XmlElement::AttrText(std::string_view name, std::string_view def) const {
  // An attribute that is present but empty gives "", not the default.
  if (!HasAttribute(name)) return std::string(def);
  return element_.attribute(Q(name)).toStdString();
}

int XmlElement::AttrInt(std::string_view name, int def) const {
  if (!HasAttribute(name)) return def;
  bool ok = false;
  // Base 10 is fixed, so "010" is ten and "0x10" gives the default. Blanks around the number are
  // allowed.
  const int v = element_.attribute(Q(name)).trimmed().toInt(&ok, 10);
  return ok ? v : def;
}

int64_t XmlElement::AttrInt64(std::string_view name, int64_t def) const {
  if (!HasAttribute(name)) return def;
  bool ok = false;
  const qlonglong v = element_.attribute(Q(name)).trimmed().toLongLong(&ok, 10);
  return ok ? static_cast<int64_t>(v) : def;
}

double XmlElement::AttrDouble(std::string_view name, double def) const {
  if (!HasAttribute(name)) return def;
  bool ok = false;
  // QString reads a decimal point here whatever the program's locale.
  const double v = element_.attribute(Q(name)).trimmed().toDouble(&ok);
  return ok ? v : def;
}

bool XmlElement::AttrBool(std::string_view name, bool def) const {
  if (!HasAttribute(name)) return def;
  const QString t = element_.attribute(Q(name)).trimmed();
  if (t.compare(u"true", Qt::CaseInsensitive) == 0) return true;
  if (t.compare(u"false", Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const qlonglong v = t.toLongLong(&ok, 10);
  // Reached by texts other than the two words: "-1" and "2" are true, "0" is false, and "yes" or
  // an empty text gives the default.
  return ok ? v != 0 : def;
}

std::string XmlElement::Text() const {
  return IsNull() ? std::string() : element_.text().toStdString();
}

void XmlElement::SetText(std::string_view text) {
  if (IsNull()) return;
  while (!element_.firstChild().isNull()) element_.removeChild(element_.firstChild());
  // Empty text leaves the element without children rather than with an empty text node.
  if (!text.empty()) element_.appendChild(element_.ownerDocument().createTextNode(Q(text)));
}

void XmlElement::SetBase64(const void* data, size_t size) {
  if (IsNull()) return;
  // Borrows the caller's bytes without a copy, which holds because they are encoded before this
  // method returns. Null data counts as empty, whatever size says.
  const QByteArray raw = QByteArray::fromRawData(static_cast<const char*>(data ? data : ""),
                                                 static_cast<qsizetype>(data ? size : 0));
  // Binds the dt prefix on this same element, as the dt:dt attribute below needs it.
  element_.setAttribute(QStringLiteral("xmlns:dt"),
                        QStringLiteral("urn:schemas-microsoft-com:datatypes"));
  element_.setAttribute(QStringLiteral("dt:dt"), QStringLiteral("bin.base64"));
  // The temporary base64 array lives until the end of this statement, by which time SetText has
  // made its own copy.
  SetText(std::string_view(raw.toBase64().constData()));
}

// The dt:dt mark is not looked at, so base64 text without it is read too.
std::vector<uint8_t> XmlElement::GetBase64() const {
  if (IsNull()) return {};
  // Line breaks and blanks other writers put into long values are skipped by the decoder.
  const QByteArray raw = QByteArray::fromBase64(element_.text().toLatin1());
  return std::vector<uint8_t>(raw.begin(), raw.end());
}

void XmlDocument::Create(std::string_view rootName) {
  // A new tree, not a cleared one: elements handed out earlier no longer belong to this document,
  // and changes to them are not saved with it.
  doc_ = QDomDocument();
  error_.clear();
  SetUtf8Declaration(doc_);
  // Without a name there is no root, and Root() is null until one is loaded or created.
  if (!rootName.empty()) doc_.appendChild(doc_.createElement(Q(rootName)));
}

bool XmlDocument::LoadFromString(std::string_view xml) {
  QDomDocument doc;
  QString message;
  int line = 0;
  int column = 0;
  // Bytes, not text: the parser honours the encoding the document declares.
  if (!doc.setContent(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())), &message, &line,
                      &column)) {
    doc_ = QDomDocument();
    error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
             message.toStdString();
    return false;
  }
  // Ensures that Root() is not null after a successful load.
  if (doc.documentElement().isNull()) {
    doc_ = QDomDocument();
    error_ = "no root element";
    return false;
  }
  // Comes after the parse, which needed the encoding the input declared; from here on only the
  // saved form matters.
  SetUtf8Declaration(doc);
  // Shares the parsed tree rather than copying it node by node.
  doc_ = doc;
  error_.clear();
  return true;
}

bool XmlDocument::LoadFromFile(const std::string& path) {
  // Opened here rather than by QFile, which would wait for ever on a FIFO and read a device
  // without end; only a regular file is read.
  OpenedFile opened = OpenRegularFile(path);
  // The descriptor is released only after open() has succeeded. Released earlier, it would stay
  // open on a failure; not released at all, it would be closed twice.
  QFile file;
  std::string failure;
  if (!opened.fd)
    failure = opened.error == EINVAL ? "not a regular file" : std::strerror(opened.error);
  else if (!file.open(opened.fd.Get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    failure = "cannot read: " + file.errorString().toStdString();
  else
    opened.fd.Release();  // the QFile closes it now
  if (!failure.empty()) {
    doc_ = QDomDocument();
    error_ = "cannot open " + path + ": " + failure;
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (!LoadFromString(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
    error_ = path + ": " + error_;
    return false;
  }
  return true;
}

// Each level is indented by two blanks.
std::string XmlDocument::SaveToString() const { return doc_.toString(2).toStdString(); }

bool XmlDocument::SaveToFile(const std::string& path) const {
  // Written aside and renamed, so a failed save never leaves half a file behind.
  QSaveFile file(Q(path));
  // Encoded as UTF-8 to agree with the declaration that Create and the loads put in.
  const QByteArray bytes = doc_.toString(2).toUtf8();
  // The order matters: commit() renames the new file over the old one and is reached only when
  // every byte was written. On an earlier failure the old file stays as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    error_ = "cannot write " + path + ": " + file.errorString().toStdString();
    return false;
  }
  // error_ is mutable so that this const method can report; a success clears the message of an
  // earlier failure.
  error_.clear();
  return true;
}

}  // namespace platform
