/*
 * Serialises JSON by appending to a string: each member goes through key(), which places the comma
 * and the escaped name, and the calling method then appends the value.
 */
#include "cli/JsonObjectText.h"

namespace tarnvik::cli {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Runs that need no escape are appended whole.
    std::size_t run = 0;
    // run marks the first byte not yet copied; an escape flushes the stretch before it and moves
    // run past it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c != '"' && c != '\\' && byte >= 0x20) continue;
        out.append(text, run, i - run);
        run = i + 1;
        if (byte >= 0x20) {
            out += '\\';
            out += c;
        } else {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

void JsonObjectText::key(std::string_view name) {
    // text_ starts as "{", so a length above 1 means a member precedes this one.
    if (text_.size() > 1) text_ += ',';
    append_json_string(text_, name);
    text_ += ':';
}

JsonObjectText& JsonObjectText::add(std::string_view name, std::string_view text) {
    key(name);
    append_json_string(text_, text);
    return *this;
}

JsonObjectText& JsonObjectText::add(std::string_view name, std::uint64_t number) {
    key(name);
    text_ += std::to_string(number);
    return *this;
}

JsonObjectText& JsonObjectText::add(std::string_view name, bool value) {
    key(name);
    text_ += value ? "true" : "false";
    return *this;
}

JsonObjectText& JsonObjectText::add_null(std::string_view name) {
    key(name);
    text_ += "null";
    return *this;
}

JsonObjectText& JsonObjectText::add_json(std::string_view name, std::string_view json) {
    key(name);
    text_ += json;
    return *this;
}

void JsonArrayText::add(const JsonObjectText& object) {
    if (!text_.empty()) text_ += ',';
    text_ += object.str();
}

}  // namespace tarnvik::cli
