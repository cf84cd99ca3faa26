#pragma once

#include <optional>

// Whether a command is offered, and its check mark (nothing: leave the mark as it is).
struct CommandState {
    bool enabled = false;
    std::optional<bool> checked;
};
