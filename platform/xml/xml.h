// A small DOM over Qt XML with the operations the programs' XML wrapper offered: elements found by
// name, typed attributes with defaults, element text and base64 values. Every call on a null
// element (a child that was not found) is harmless and yields the default.
#pragma once

#include <QDomDocument>
#include <QDomElement>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class XmlElement {
 public:
  XmlElement() = default;
  explicit XmlElement(QDomElement element) : element_(std::move(element)) {}

  bool IsNull() const { return element_.isNull(); }
  std::string Name() const;

  // Children: by name, or all children when the name is empty.
  XmlElement FirstChild(std::string_view name = {}) const;
  XmlElement NextSibling(std::string_view name = {}) const;
  std::vector<XmlElement> Children(std::string_view name = {}) const;
  // Null when this element is null.
  XmlElement AppendChild(std::string_view name);
  bool RemoveChild(const XmlElement& child);

  bool HasAttribute(std::string_view name) const;
  void RemoveAttribute(std::string_view name);
  void SetAttribute(std::string_view name, std::string_view value);
  void SetAttribute(std::string_view name, const char* value) {
    SetAttribute(name, std::string_view(value ? value : ""));
  }
  void SetAttribute(std::string_view name, const std::string& value) {
    SetAttribute(name, std::string_view(value));
  }
  // Written as "1" / "0".
  void SetAttribute(std::string_view name, bool value);
  // The shortest text that reads back as exactly the same double.
  void SetAttribute(std::string_view name, double value);
  template <std::integral T>
  requires(!std::same_as<T, bool>) void SetAttribute(std::string_view name, T value) {
    if constexpr (std::is_signed_v<T>)
      SetAttribute(name, std::string_view(std::to_string(static_cast<int64_t>(value))));
    else
      SetAttribute(name, std::string_view(std::to_string(static_cast<uint64_t>(value))));
  }

  // The default when the attribute is missing or its text is not a value of the type (an integer
  // out of range included).
  std::string AttrText(std::string_view name, std::string_view def = {}) const;
  int AttrInt(std::string_view name, int def = 0) const;
  int64_t AttrInt64(std::string_view name, int64_t def = 0) const;
  double AttrDouble(std::string_view name, double def = 0.0) const;
  // "true"/"false" in any case, or an integer (non-zero is true, as "-1" written by some tools).
  bool AttrBool(std::string_view name, bool def = false) const;

  // The text of the element and all its descendants; SetText replaces all children by the text.
  std::string Text() const;
  void SetText(std::string_view text);

  // Binary content as base64 text, marked with the bin.base64 data type other XML tools expect.
  void SetBase64(const void* data, size_t size);
  void SetBase64(const std::vector<uint8_t>& bytes) { SetBase64(bytes.data(), bytes.size()); }
  std::vector<uint8_t> GetBase64() const;

  const QDomElement& Dom() const { return element_; }

 private:
  QDomElement element_;
};

class XmlDocument {
 public:
  XmlDocument() = default;
  // A new document holding just the root element.
  explicit XmlDocument(std::string_view rootName) { Create(rootName); }

  void Create(std::string_view rootName);
  // On failure the document is left empty and LastError() tells where and why.
  bool LoadFromString(std::string_view xml);
  bool LoadFromFile(const std::string& path);
  // UTF-8 with an XML declaration.
  std::string SaveToString() const;
  bool SaveToFile(const std::string& path) const;

  XmlElement Root() const { return XmlElement(doc_.documentElement()); }
  const std::string& LastError() const { return error_; }

 private:
  QDomDocument doc_;
  mutable std::string error_;
};

}  // namespace platform
