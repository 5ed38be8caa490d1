#include <gtest/gtest.h>
#include <tinyxml.h>

#include <regex>
#include <set>

#include "onvif/service_address.h"
#include "onvif/soap_xml.h"
#include "onvif/ws_discovery_messages.h"
#include "tests/onvif/probe_match_replies.h"

using namespace onvif;

namespace {

const std::string kProbeId = "urn:uuid:5f3e1c2a-7b4d-4e8f-9a01-23456789abcd";

ProbeMatches parsed(const std::string& bytes) {
    ProbeMatches out;
    std::string error;
    EXPECT_TRUE(parse_probe_matches(bytes, &out, &error)) << error;
    return out;
}

std::string refusal(const std::string& bytes) {
    ProbeMatches out;
    std::string error;
    EXPECT_FALSE(parse_probe_matches(bytes, &out, &error));
    return error;
}

}  // namespace

TEST(ProbeTest, NamesTheTypeTheAddressAndTheActionUnderDeclaredPrefixes) {
    Envelope envelope;
    std::string error;
    ASSERT_TRUE(parse_envelope(build_probe(kProbeId), &envelope, &error)) << error;
    EXPECT_EQ(kProbeId, path_text(envelope.header, {"MessageID"}));
    EXPECT_EQ("urn:schemas-xmlsoap-org:ws:2005:04:discovery", path_text(envelope.header, {"To"}));
    EXPECT_EQ("http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe", path_text(envelope.header, {"Action"}));
    ASSERT_NE(nullptr, envelope.body_element);
    EXPECT_STREQ("d:Probe", envelope.body_element->Value());
    EXPECT_EQ("dn:NetworkVideoTransmitter", path_text(envelope.body_element, {"Types"}));
    // A camera resolves the prefixes: they must name the discovery and the
    // network video namespaces.
    const TiXmlElement* root = envelope.document->RootElement();
    EXPECT_STREQ("http://schemas.xmlsoap.org/ws/2005/04/discovery", root->Attribute("xmlns:d"));
    EXPECT_STREQ("http://www.onvif.org/ver10/network/wsdl", root->Attribute("xmlns:dn"));
    EXPECT_STREQ("http://schemas.xmlsoap.org/ws/2004/08/addressing", root->Attribute("xmlns:wsa"));
}

TEST(ProbeTest, MessageIdsAreRandomVersion4UuidUrns) {
    const std::regex form("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = new_message_id();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(200u, seen.size());
}

TEST(ProbeMatchesTest, ReadsEachMakesReplyWhateverItsPrefixes) {
    ProbeMatches a = parsed(replies::soap_env(kProbeId, "192.168.1.64"));
    EXPECT_EQ(kProbeId, a.relates_to);
    EXPECT_EQ("uuid:6a0b7d1c-0b8e-4f66-9d2c-8a1f00000001", a.message_id);
    ASSERT_EQ(1u, a.matches.size());
    const ProbeMatch& m = a.matches[0];
    EXPECT_EQ("urn:uuid:2419d68a-2dd2-21b2-a205-ec0a5cb4e1d7", m.endpoint);
    EXPECT_EQ((std::vector<std::string>{"tdn:NetworkVideoTransmitter", "tds:Device"}), m.types);
    ASSERT_EQ(5u, m.scopes.size());
    EXPECT_EQ("onvif://www.onvif.org/name/IPC%20Camera", m.scopes[3]);
    EXPECT_EQ((std::vector<std::string>{"http://192.168.1.64/onvif/device_service",
                                        "http://[fe80::ee0a:5cff:feb4:e1d7]/onvif/device_service"}),
              m.xaddrs);
    EXPECT_EQ(10u, m.metadata_version);

    ProbeMatches b = parsed(replies::env_lines(kProbeId, "192.168.1.65"));
    EXPECT_EQ(kProbeId, b.relates_to);  // trimmed of the lines around it
    ASSERT_EQ(1u, b.matches.size());
    EXPECT_TRUE(b.matches[0].scopes.empty());
    EXPECT_EQ(0u, b.matches[0].metadata_version);
    EXPECT_EQ((std::vector<std::string>{"http://10.0.0.99/onvif/device_service",
                                        "http://192.168.1.65:8080/onvif/device_service"}),
              b.matches[0].xaddrs);

    ProbeMatches c = parsed(replies::unprefixed(kProbeId, "192.168.1.66"));
    ASSERT_EQ(1u, c.matches.size());
    EXPECT_EQ("urn:uuid:c0ffee00-1234-4abc-8def-0123456789ab", c.matches[0].endpoint);
    EXPECT_TRUE(c.matches[0].types.empty());
    EXPECT_EQ(0u, c.matches[0].metadata_version);  // "one" is no xs:unsignedInt
}

TEST(ProbeMatchesTest, AMatchWithoutEndpointIsLeftOutAndTheOthersKept) {
    ProbeMatches m = parsed(replies::two_matches(kProbeId, "192.168.1.70"));
    ASSERT_EQ(1u, m.matches.size());
    EXPECT_EQ("urn:uuid:aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", m.matches[0].endpoint);
    EXPECT_EQ(3u, m.matches[0].metadata_version);
    EXPECT_EQ(1u, m.left_out);
}

TEST(ProbeMatchesTest, RefusesWhatIsNoProbeMatchesToUs) {
    EXPECT_EQ("a fault, not a ProbeMatches", refusal(build_fault("Sender", "d:MatchingRuleNotSupported", "no")));
    EXPECT_EQ("not a ProbeMatches", refusal(build_probe(kProbeId)));
    std::string no_relates = replies::two_matches(kProbeId, "192.168.1.70");
    no_relates.replace(no_relates.find(kProbeId), kProbeId.size(), "");
    EXPECT_EQ("ProbeMatches without RelatesTo", refusal(no_relates));
    EXPECT_FALSE(refusal("not xml at all").empty());
    // A UTF-8 lead byte as the very last byte, inside a name.
    EXPECT_FALSE(refusal("<s:Envelope><s:Body><d:ProbeMatches><d:a\xe9").empty());
    EXPECT_FALSE(refusal(replies::soap_env(kProbeId, "192.168.1.64").substr(0, 700)).empty());
}

TEST(ProbeMatchesTest, CountsAndLengthsAreBounded) {
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "<d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:" + std::to_string(i) +
                "</a:Address></a:EndpointReference><d:Scopes>" + std::string(5000, 's') + " short</d:Scopes></d:ProbeMatch>";
    std::string reply = replies::minimal(kProbeId, "urn:uuid:first", "http://10.0.0.1/");
    reply.insert(reply.find("</d:ProbeMatches>"), many);
    ProbeMatches m = parsed(reply);
    EXPECT_EQ(kMaxProbeMatches, m.matches.size());
    EXPECT_EQ(41u - kMaxProbeMatches, m.left_out);
    EXPECT_EQ((std::vector<std::string>{"short"}), m.matches[1].scopes);  // the long scope is left out

    std::string list;
    for (int i = 0; i < 100; ++i) list += " item" + std::to_string(i) + "\t\n";
    std::vector<std::string> items = split_list(list, kMaxListItems, kMaxUriChars);
    ASSERT_EQ(kMaxListItems, items.size());
    EXPECT_EQ("item0", items.front());
    EXPECT_EQ("item63", items.back());
    EXPECT_TRUE(split_list(" \n\t ", 8, 8).empty());
}

TEST(ServiceAddressTest, OnlyAnHttpAddressOnTheReplyingHostIsFollowed) {
    std::uint16_t port = 0;
    std::vector<std::string> xaddrs{"https://192.168.1.65/onvif/device_service", "http://10.0.0.99/onvif/device_service",
                                    "http://192.168.1.65:8080/onvif/device_service", "http://192.168.1.65/second"};
    EXPECT_EQ("http://192.168.1.65:8080/onvif/device_service", xaddr_on_host(xaddrs, "192.168.1.65", &port));
    EXPECT_EQ(8080, port);
    EXPECT_EQ("http://192.168.1.65/onvif/device_service",
              xaddr_on_host({"http://admin:secret@192.168.1.65/onvif/device_service"}, "192.168.1.65", &port));
    EXPECT_EQ(80, port);
    EXPECT_FALSE(xaddr_on_host(xaddrs, "192.168.1.66", &port));
    EXPECT_FALSE(xaddr_on_host({"https://192.168.1.65/onvif/device_service"}, "192.168.1.65", &port));
    EXPECT_FALSE(xaddr_on_host({"http://192.168.1.65.example.net/", "http://camera.local/"}, "192.168.1.65", &port));
    EXPECT_FALSE(xaddr_on_host({"http://192.168.1.65:0/", "http://192.168.1.65:70000/"}, "192.168.1.65", &port));
    EXPECT_FALSE(xaddr_on_host({}, "192.168.1.65", &port));
    EXPECT_TRUE(same_ipv4("192.168.1.65", "192.168.1.65"));
    EXPECT_FALSE(same_ipv4("192.168.1.650", "192.168.1.65"));
    EXPECT_FALSE(same_ipv4("", ""));
}
