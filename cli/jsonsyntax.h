#pragma once

#include <string>

#include <nlohmann/json.hpp>

// "NAME is not valid JSON: ..." for what the parser threw: a syntax error
// with where in text it stopped ("line L, column C", counted from 1) and its
// own reason, or a number no double holds ("number overflow parsing '1e400'").
std::string JsonSyntaxMessage(const std::string& name, const std::string& text,
                              const nlohmann::json::exception& e);
