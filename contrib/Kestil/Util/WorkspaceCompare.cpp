/*
 * Builds comparison, sorting and filtering functions that own copies of their tag lists. The two
 * getters copy the list out of the configuration when they run, so a function that is kept does
 * not follow a later change. Workspaces are taken by value, which leaves the caller's list
 * untouched.
 */
#include "Kestil/Util/WorkspaceCompare.hpp"

#include <algorithm>
#include <optional>

namespace Kestil::Util::WorkspaceCompare {

WorkspaceCompare compareByIndex(std::vector<std::string> configured) {
  return [configured = std::move(configured)](const std::string& a, const std::string& b) {
    const auto index = [&](const std::string& t) -> std::optional<std::size_t> {
      const auto it = std::find(configured.begin(), configured.end(), t);
      if (it == configured.end()) return std::nullopt;
      return static_cast<std::size_t>(it - configured.begin());
    };
    const auto ia = index(a), ib = index(b);
    // Equal positions mean equal tags and fall through to the text comparison, which says equal.
    // With "web", "mail" configured, "web" comes before "mail", and "mail" before an unlisted
    // "chat".
    if (ia && ib && *ia != *ib) return *ia <=> *ib;
    if (ia && !ib) return std::strong_ordering::less;
    if (!ia && ib) return std::strong_ordering::greater;
    // std::string compares chars as unsigned bytes through char_traits.
    const int c = a.compare(b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  };
}

WorkspaceCompare getWsCompare(Core::X& x) { return compareByIndex(x.conf().activeConfig->workspaces); }

WorkspaceSort sortByIndex(std::vector<std::string> configured) {
  return [cmp = compareByIndex(std::move(configured))](std::vector<Core::WindowWorkspace> ws) {
    // Stability keeps workspaces with equal tags in the order they came.
    std::stable_sort(ws.begin(), ws.end(), [&](const auto& a, const auto& b) { return cmp(a.tag, b.tag) < 0; });
    return ws;
  };
}

WorkspaceSort getSortByIndex(Core::X& x) { return sortByIndex(x.conf().activeConfig->workspaces); }

WorkspaceSort filterOutWs(std::vector<std::string> tags) {
  return [tags = std::move(tags)](std::vector<Core::WindowWorkspace> ws) {
    std::erase_if(ws, [&](const auto& w) { return std::find(tags.begin(), tags.end(), w.tag) != tags.end(); });
    return ws;
  };
}

}  // namespace Kestil::Util::WorkspaceCompare
