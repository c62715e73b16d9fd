// Keeps the platform library non-empty while it has no other sources.
namespace zrix_platform_detail { int placeholder = 0; }
