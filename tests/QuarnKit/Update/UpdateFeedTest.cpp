#include "QuarnKit/Update/UpdateFeed.h"

#include "QuarnKit/Update/UpdateError.h"
#include "QuarnKit/Update/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quarnkit;
using nlohmann::json;
using updatefixtures::validFeed;

namespace {

const std::set<QString> feedHosts{QStringLiteral("updates.example.com")};

std::optional<UpdateError> decodeError(const json& document, const std::optional<std::set<QString>>& hosts = feedHosts)
{
    try {
        UpdateFeed::decode(QByteArray::fromStdString(document.dump()), hosts);
        return std::nullopt;
    } catch (const UpdateFailure& failure) {
        return failure.error;
    }
}

json& update(json& feed) { return feed["builds"]["x86_64"]["update"]; }
json& dmg(json& feed) { return feed["builds"]["x86_64"]["dmg"]; }

} // namespace

TEST(UpdateFeed, AValidFeedDecodesWithEveryField)
{
    const UpdateFeed feed = UpdateFeed::decode(QByteArray::fromStdString(validFeed().dump()), feedHosts);
    EXPECT_EQ(feed.name, "ravlen 2");
    EXPECT_EQ(feed.release(), (AppRelease{"2.0", 57}));
    EXPECT_EQ(feed.minimumSystemVersion, "2.31");
    EXPECT_EQ(feed.notes, QStringList({"Faster pages.", "Fewer surprises."}));
    ASSERT_TRUE(feed.downloads(Chip::x86_64));
    EXPECT_FALSE(feed.downloads(Chip::arm64));
    EXPECT_EQ(feed.downloads(Chip::x86_64)->update.url, QUrl("https://updates.example.com/ravlen-2.0.zip"));
    EXPECT_EQ(feed.downloads(Chip::x86_64)->update.size, 2000);
    EXPECT_EQ(feed.publishedDate(), QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC));
    // What is written reads back the same.
    EXPECT_EQ(UpdateFeed::fromJson(feed.toJson()), feed);
}

TEST(UpdateFeed, BuildNumbersAreIntegersOrTextHoldingOne)
{
    const std::vector<std::pair<json, std::optional<std::int64_t>>> cases = {
        {57, 57},
        {"57", 57},
        {"+57", 57},
        {"5 7", std::nullopt},
        {"", std::nullopt},
        {5.5, std::nullopt},
        {true, std::nullopt},
        {"99999999999999999999", std::nullopt},
        {json(), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.dump());
        json document = validFeed();
        if (value.is_null()) document.erase("build");
        else document["build"] = value;
        if (expected) {
            EXPECT_EQ(UpdateFeed::fromJson(document).build, *expected);
        } else {
            try {
                UpdateFeed::fromJson(document);
                ADD_FAILURE() << "decoded";
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), "build is not an integer");
            }
            EXPECT_EQ(decodeError(document), UpdateError::damagedFeed);
        }
    }
}

TEST(UpdateFeed, OptionalKeysMayBeMissingOrNull)
{
    json document = validFeed();
    document.erase("name");
    document.erase("minimumSystemVersion");
    document.erase("notes");
    document["publishedAt"] = nullptr;
    const UpdateFeed feed = UpdateFeed::decode(QByteArray::fromStdString(document.dump()), feedHosts);
    EXPECT_TRUE(feed.name.isEmpty());
    EXPECT_TRUE(feed.notes.isEmpty());
    EXPECT_FALSE(feed.publishedAt);
    EXPECT_TRUE(feed.supports({2, 0, 0}));
}

TEST(UpdateFeed, UnsafeOrMalformedFeedsAreRefused)
{
    using Change = std::function<void(json&)>;
    const std::vector<std::pair<const char*, Change>> refused = {
        {"an http download", [](json& f) { update(f)["url"] = "http://updates.example.com/ravlen-2.0.zip"; }},
        {"an https URL without a host", [](json& f) { dmg(f)["url"] = "https:///ravlen.tar"; }},
        {"a URL that is not one", [](json& f) { dmg(f)["url"] = "not a url"; }},
        {"a download URL with a user name",
         [](json& f) { update(f)["url"] = "https://someone@updates.example.com/ravlen-2.0.zip"; }},
        {"a download URL with a password",
         [](json& f) { dmg(f)["url"] = "https://someone:secret@updates.example.com/ravlen.tar"; }},
        {"a foreign host", [](json& f) { update(f)["url"] = "https://elsewhere.example.net/ravlen-2.0.zip"; }},
        {"a 63-character digest", [](json& f) { update(f)["sha256"] = std::string(63, 'a'); }},
        {"a 65-character digest", [](json& f) { dmg(f)["sha256"] = std::string(65, 'a'); }},
        {"a digest with a g", [](json& f) { update(f)["sha256"] = std::string(63, 'a') + "g"; }},
        {"a digest with full-width digits",
         [](json& f) { update(f)["sha256"] = std::string(63, 'a') + "\xEF\xBC\x91"; }},
        {"a signature with a line break",
         [](json& f) { update(f)["edSignature"] = std::string(40, 'A') + "\n" + std::string(46, 'A') + "=="; }},
        {"a signature of 63 bytes", [](json& f) { update(f)["edSignature"] = std::string(84, 'A'); }},
        {"a signature of 65 bytes", [](json& f) { update(f)["edSignature"] = std::string(87, 'A') + "="; }},
        {"an incomplete unknown build",
         [](json& f) {
             f["builds"]["ppc"] = json{{"dmg", dmg(f)}};
         }},
        {"only unknown builds",
         [](json& f) {
             f["builds"] = json{{"ppc", f["builds"]["x86_64"]}};
         }},
        {"a size of zero", [](json& f) { update(f)["size"] = 0; }},
        {"a size above the limit", [](json& f) { update(f)["size"] = UpdateFeed::sizeLimit + 1; }},
        {"a build of zero", [](json& f) { f["build"] = 0; }},
        {"a negative build", [](json& f) { f["build"] = -3; }},
        {"a version with a letter", [](json& f) { f["version"] = "2.0-beta"; }},
        {"a version with a trailing point", [](json& f) { f["version"] = "2.0."; }},
        {"a version with a trailing space", [](json& f) { f["version"] = "2.0 "; }},
        {"a minimum system version of 13.x", [](json& f) { f["minimumSystemVersion"] = "13.x"; }},
        {"notes that are not text",
         [](json& f) {
             f["notes"] = json{1, 2};
         }},
        {"a missing version", [](json& f) { f.erase("version"); }},
        {"not an object", [](json& f) { f = json::array({1}); }},
    };
    for (const auto& [why, change] : refused) {
        json document = validFeed();
        change(document);
        EXPECT_EQ(decodeError(document), UpdateError::damagedFeed) << why;
    }
    EXPECT_EQ(decodeError(validFeed(), std::set<QString>{}), UpdateError::damagedFeed) << "an empty host set";
    try {
        UpdateFeed::decode("{\"version\": ", feedHosts);
        ADD_FAILURE() << "a cut document decoded";
    } catch (const UpdateFailure& failure) {
        EXPECT_EQ(failure.error, UpdateError::damagedFeed);
    }
}

TEST(UpdateFeed, AcceptedVariations)
{
    using Change = std::function<void(json&)>;
    const std::vector<std::pair<const char*, Change>> accepted = {
        {"a digest in upper case", [](json& f) { update(f)["sha256"] = std::string(64, 'F'); }},
        {"a size at the limit", [](json& f) { update(f)["size"] = UpdateFeed::sizeLimit; }},
        {"a scheme in capitals", [](json& f) { update(f)["url"] = "HTTPS://updates.example.com/u.zip"; }},
        {"a host in another letter case", [](json& f) { dmg(f)["url"] = "https://Updates.Example.COM/d.tar"; }},
        {"a known and an unknown build", [](json& f) { f["builds"]["ppc"] = f["builds"]["x86_64"]; }},
        {"a version with leading zeros", [](json& f) { f["version"] = "01.2"; }},
        {"no minimum system version", [](json& f) { f["minimumSystemVersion"] = ""; }},
    };
    for (const auto& [why, change] : accepted) {
        json document = validFeed();
        change(document);
        EXPECT_EQ(decodeError(document), std::nullopt) << why;
    }
    json foreign = validFeed();
    update(foreign)["url"] = "https://elsewhere.example.net/u.zip";
    EXPECT_EQ(decodeError(foreign, std::nullopt), std::nullopt) << "no host set checks no host";
}

TEST(UpdateFeed, PublicationDatesNeedATimeAndAZone)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"2025-03-01T09:30:00Z", true}, {"2025-03-01T09:30:00.250Z", true}, {"2025-03-01T09:30:00+02:00", true},
        {"2025-03-01", false},          {"2025-03-01T09:30:00", false},     {"yesterday", false},
    };
    for (const auto& [text, readable] : cases) {
        UpdateFeed feed;
        feed.publishedAt = QString::fromLatin1(text);
        EXPECT_EQ(feed.publishedDate().has_value(), readable) << text;
    }
    UpdateFeed feed;
    feed.publishedAt = QStringLiteral("2025-03-01T09:30:00.250Z");
    EXPECT_EQ(feed.publishedDate()->toMSecsSinceEpoch() % 1000, 250);
}

TEST(UpdateFeed, UserAgentNamesTheAppAndTheSystem)
{
    EXPECT_EQ(UpdateFeed::userAgent("Sample App", "2.1", {2, 36, 0}), "Sample-App/2.1 (Linux; glibc 2.36)");
    EXPECT_EQ(UpdateFeed::userAgent("Sample\tApp", "2.1", {2, 36, 1}), "Sample\tApp/2.1 (Linux; glibc 2.36.1)");
}

TEST(UpdateFeed, TheBuildsSettingsKeepOnlySecureFeedURLs)
{
    const json info{{"CFBundleIdentifier", "com.ombri.ravlen"},
                    {"RVUpdatePublicKey", "a2V5"},
                    {"RVUpdateFeedURLs",
                     {"https://Updates.Example.com/feed.json", "http://plain.example.com/feed.json", "https:///nohost",
                      7, "https://someone@updates.example.com/feed.json", "https://mirror.example.org/feed.json"}}};
    const UpdateSource source = UpdateSource::fromInfo(info);
    EXPECT_EQ(source.feedURLs, (std::vector<QUrl>{QUrl("https://Updates.Example.com/feed.json"),
                                                  QUrl("https://mirror.example.org/feed.json")}));
    EXPECT_EQ(source.hosts(), (std::set<QString>{"updates.example.com", "mirror.example.org"}));
    EXPECT_EQ(source.publicKey, "a2V5");
    EXPECT_EQ(source.identifier, "com.ombri.ravlen");
    EXPECT_TRUE(UpdateSource::fromInfo(json::object()).feedURLs.empty());
}
