#include "cliuiservices.h"

#include <algorithm>

MessageAnswer CliUiServices::MessageBox(const std::string& text, const std::string&,
                                        MessageButtons buttons, MessageIcon) {
    m_messages.push_back(text);
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        default:
            return MessageAnswer::Cancel;
    }
}

std::string CliUiServices::LastMessage() const {
    if (m_messages.empty()) return {};
    std::string line = m_messages.back();
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}
