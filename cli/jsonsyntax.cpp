#include "jsonsyntax.h"

namespace {

// "line L, column C" of the byte a parser stopped at (counted from 1).
std::string LineAndColumn(const std::string& text, std::size_t byte) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The parser's own reason, without its prefix and position.
std::string ParseReason(const nlohmann::json::exception& e) {
    const std::string what = e.what();
    const auto at = what.find("syntax error");
    if (at != std::string::npos) return what.substr(at);
    const auto afterId = what.find("] ");  // "[json.exception.out_of_range.406] "
    return afterId == std::string::npos ? what : what.substr(afterId + 2);
}

}  // namespace

std::string JsonSyntaxMessage(const std::string& name, const std::string& text,
                              const nlohmann::json::exception& e) {
    const auto* syntax = dynamic_cast<const nlohmann::json::parse_error*>(&e);
    const std::string where = syntax ? LineAndColumn(text, syntax->byte) + ": " : "";
    return name + " is not valid JSON: " + where + ParseReason(e);
}
