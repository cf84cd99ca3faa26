#pragma once

// SIGINT and SIGTERM turned into a flag that a command's loop looks at.
void CatchInterrupts();
bool Interrupted();
