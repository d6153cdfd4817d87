// A small XML well-formedness checker for the SVG documents, shared by the tests and the fuzz target.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace reflsyn::draw::testing {

// Checks that a document is well-formed XML: one root element, properly nested and closed tags,
// quoted attributes without '<', no duplicate attribute, only the five predefined entities or character
// references, and no bare '&' or '<' in text. Returns an empty string or the first problem.
inline std::string xml_problem(const std::string& doc) {
  // open is a stack of the element names started and not yet closed, and roots counts the start
  // tags met while that stack was empty.
  std::vector<std::string> open;
  size_t i = 0, roots = 0;
  auto name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
  };
  // Takes the position of an '&' and reads up to the next ';'. Only the five named entities or a
  // '#'-led character reference pass, so a bare "a & b" fails.
  auto entity_ok = [&](size_t at) {
    const size_t end = doc.find(';', at);
    if (end == std::string::npos) return false;
    const std::string e = doc.substr(at + 1, end - at - 1);
    if (e == "amp" || e == "lt" || e == "gt" || e == "quot" || e == "apos") return true;
    if (e.size() > 1 && e[0] == '#') {
      for (size_t k = (e[1] == 'x' ? 2 : 1); k < e.size(); ++k)
        if (!std::isxdigit(static_cast<unsigned char>(e[k]))) return false;
      // At least one character must follow '#' or "#x", so "&#;" and "&#x;" are rejected.
      return e.size() > (e[1] == 'x' ? 2u : 1u);
    }
    return false;
  };
  // The documents declare UTF-8: every byte sequence must be a well-formed UTF-8 character.
  for (size_t at = 0; at < doc.size();) {
    const unsigned char b = static_cast<unsigned char>(doc[at]);
    // The lead byte sets the sequence length. Continuation bytes 0x80 to 0xBF, the overlong leads
    // 0xC0 and 0xC1, and 0xF5 and above give 0, which is an error.
    size_t n = b < 0x80                 ? 1
               : b >= 0xC2 && b <= 0xDF ? 2
               : b >= 0xE0 && b <= 0xEF ? 3
               : b >= 0xF0 && b <= 0xF4 ? 4
                                        : 0;
    if (n == 0 || at + n > doc.size()) return "not UTF-8 at byte " + std::to_string(at);
    const unsigned char second = n > 1 ? static_cast<unsigned char>(doc[at + 1]) : 0x80;
    // These second-byte limits reject overlong three- and four-byte forms, UTF-16 surrogates
    // (after 0xED) and code points beyond U+10FFFF (after 0xF4). A Latin-1 "\xe9s" passes as a
    // three-byte lead, then fails the continuation check on 's'.
    if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second > 0x9F) || (b == 0xF0 && second < 0x90) ||
        (b == 0xF4 && second > 0x8F))
      return "not UTF-8 at byte " + std::to_string(at);
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(doc[at + k]) & 0xC0) != 0x80)
        return "not UTF-8 at byte " + std::to_string(at);
    at += n;
  }
  // A declaration is recognised only at byte 0 and is skipped whole, up to its "?>".
  if (doc.rfind("<?xml", 0) == 0) {
    i = doc.find("?>");
    if (i == std::string::npos) return "unterminated XML declaration";
    i += 2;
  }
  while (i < doc.size()) {
    const char c = doc[i];
    if (c == '&') {
      if (!entity_ok(i)) return "bad entity at " + std::to_string(i);
      // Only the '&' is stepped over; the rest of the entity is then scanned as plain text, which
      // entity_ok has already checked.
      ++i;
    } else if (c != '<') {
      // Outside the root element only whitespace is allowed, before it or after it.
      if (open.empty() && !std::isspace(static_cast<unsigned char>(c))) return "text outside the root";
      ++i;
    } else if (doc.compare(i, 4, "<!--") == 0) {
      const size_t end = doc.find("-->", i);
      if (end == std::string::npos) return "unterminated comment";
      // A comment's content is skipped unchecked.
      i = end + 3;
    } else if (doc.compare(i, 2, "</") == 0) {
      size_t j = i + 2;
      while (j < doc.size() && name_char(doc[j])) ++j;
      const std::string name = doc.substr(i + 2, j - i - 2);
      while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
      // Whitespace may come between the end tag's name and its '>'.
      if (j >= doc.size() || doc[j] != '>') return "bad end tag " + name;
      if (open.empty() || open.back() != name) return "mismatched end tag " + name;
      open.pop_back();
      i = j + 1;
    } else {
      size_t j = i + 1;
      while (j < doc.size() && name_char(doc[j])) ++j;
      const std::string name = doc.substr(i + 1, j - i - 1);
      // A '<' not followed by a name character, such as "<!DOCTYPE" or "< svg", is rejected here.
      if (name.empty()) return "bad start tag at " + std::to_string(i);
      std::vector<std::string> attrs;
      for (;;) {
        while (j < doc.size() && std::isspace(static_cast<unsigned char>(doc[j]))) ++j;
        if (j >= doc.size()) return "unterminated tag " + name;
        if (doc[j] == '>' || doc.compare(j, 2, "/>") == 0) break;
        size_t k = j;
        while (k < doc.size() && name_char(doc[k])) ++k;
        const std::string attr = doc.substr(j, k - j);
        // No whitespace is allowed around '=', so "<svg a=1/>" fails at the quote check below
        // instead.
        if (attr.empty() || k >= doc.size() || doc[k] != '=') return "bad attribute in " + name;
        if (std::find(attrs.begin(), attrs.end(), attr) != attrs.end()) return "duplicate attribute " + attr;
        attrs.push_back(attr);
        const char q = doc[k + 1];
        if (q != '"' && q != '\'') return "unquoted attribute " + attr;
        // The attribute value ends at the next quote of the same kind, so the other kind of quote
        // may appear inside it.
        const size_t end = doc.find(q, k + 2);
        if (end == std::string::npos) return "unterminated attribute " + attr;
        for (size_t m = k + 2; m < end; ++m) {
          if (doc[m] == '<') return "'<' in attribute " + attr;
          if (doc[m] == '&' && !entity_ok(m)) return "bad entity in attribute " + attr;
        }
        j = end + 1;
      }
      // A second top-level start tag fails, as "<svg/><svg/>" does. The roots counter rises only
      // while no element is open.
      if (open.empty() && roots++ > 0) return "second root element " + name;
      // A '>' opens the element; "/>" closes it at once, so nothing is pushed.
      if (doc[j] == '>') {
        open.push_back(name);
        i = j + 1;
      } else {
        i = j + 2;
      }
    }
  }
  if (!open.empty()) return "unclosed element " + open.back();
  // An empty document, or one holding only a declaration or whitespace, ends here.
  if (roots != 1) return "no root element";
  return {};
}

}  // namespace reflsyn::draw::testing
