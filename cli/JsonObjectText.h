// One JSON object built as text, member by member, for records written by the hundred thousand
// (the entries of a scan): no tree of values is made, so serialising an entry costs little more
// than copying its fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnvik::cli {

class JsonObjectText {
public:
    JsonObjectText() : text_("{") {}

    // text must be UTF-8; quotes, backslashes and control characters are escaped.
    JsonObjectText& add(std::string_view key, std::string_view text);
    JsonObjectText& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
    JsonObjectText& add(std::string_view key, std::uint64_t number);
    JsonObjectText& add(std::string_view key, bool value);
    JsonObjectText& add_null(std::string_view key);
    // json must already be one JSON value (an array built with JsonArrayText, say).
    JsonObjectText& add_json(std::string_view key, std::string_view json);

    // The object, closed.
    std::string str() const { return text_ + "}"; }

private:
    void key(std::string_view name);
    std::string text_;
};

// A JSON array of objects, built as text.
class JsonArrayText {
public:
    void add(const JsonObjectText& object);
    std::string str() const { return "[" + text_ + "]"; }

private:
    std::string text_;
};

// text as a quoted JSON string, escaped as JsonObjectText::add does.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tarnvik::cli
