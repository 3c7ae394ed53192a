#pragma once

// A reader that goes away (a pipe, a socket) must not end the tool: the write that finds it
// gone fails with EPIPE, which the writer tells as it tells any failed write.
void ignoreBrokenPipes();
