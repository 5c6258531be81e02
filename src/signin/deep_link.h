// Deep-link routing: links of our scheme from the system, from the launch and from a second
// launch all end in handle_deep_link.
#pragma once

#include <string>
#include <vector>

#include "base/url.h"
#include "platform/app.h"

namespace zanvo::signin {

// Brings the main window forward, then routes a link whose host is "open": a return link
// finishes the pending sign-in, a page link shows a first-party page. Any thread.
void handle_deep_link(const platform::App& app, const base::Url& url);

// The listener of "deep-link://new-url": every URL of a valid payload, in order.
void on_deep_link_urls(const platform::App& app, const platform::Event& event);

// The single-instance callback: comes forward, then handles every argument after the first
// that parses as an absolute URL whose scheme is neither http nor https.
void on_second_instance(const platform::App& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace zanvo::signin
