#pragma once

// Scripts of the framed pages, served under /static/.
extern const char* const kFrameScript;  // messaging with the app, API calls, bridge probe
extern const char* const kAppScript;    // the app pages: event types, propose, polls, calendar
extern const char* const kChatScript;   // the support chat
