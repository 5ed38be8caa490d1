// What the RTSP side reads from the network and writes for FFmpeg: stream
// addresses, reply heads, logins kept out of traces, the picture's time code,
// and the simulator's fault settings and slice noise.

#include <gtest/gtest.h>

#include <vector>

#include "rtsp/ffmpeg_trace.h"
#include "rtsp/login_probe.h"
#include "rtsp/stream_uri.h"
#include "sim/live_time_code.h"
#include "sim/rtsp/rtsp_feed.h"

using rtsp::UriVerdict;

TEST(StreamUri, TheCamerasOwnAddressOnly) {
    rtsp::StreamUri uri;
    ASSERT_EQ(rtsp::parse_stream_uri("RTSP://admin:pw@10.0.0.5:8554/live/main?profile=1#x", "10.0.0.5", &uri),
              UriVerdict::ok);
    EXPECT_EQ(uri.host, "10.0.0.5");
    EXPECT_EQ(uri.port, 8554);
    EXPECT_EQ(uri.path, "/live/main?profile=1");
    ASSERT_EQ(rtsp::parse_stream_uri("rtsp://10.0.0.5", "10.0.0.5", &uri), UriVerdict::ok);
    EXPECT_EQ(uri.port, 554);
    EXPECT_EQ(uri.path, "/");
    ASSERT_EQ(rtsp::parse_stream_uri("rtsp://10.0.0.5?x", "10.0.0.5", &uri), UriVerdict::ok);
    EXPECT_EQ(uri.path, "/?x");

    EXPECT_EQ(rtsp::parse_stream_uri("rtsp://10.0.0.6/a", "10.0.0.5", &uri), UriVerdict::foreign_host);
    EXPECT_EQ(rtsp::parse_stream_uri("rtsp://10.0.0.5@10.0.0.6/a", "10.0.0.5", &uri), UriVerdict::foreign_host);
    EXPECT_EQ(rtsp::parse_stream_uri("rtsp://cam.local/a", "10.0.0.5", &uri), UriVerdict::not_ipv4);
    EXPECT_EQ(rtsp::parse_stream_uri("rtsp://[::1]:554/a", "10.0.0.5", &uri), UriVerdict::not_ipv4);
    EXPECT_EQ(rtsp::parse_stream_uri("rtsp://010.0.0.5/a", "10.0.0.5", &uri), UriVerdict::not_ipv4);
    EXPECT_EQ(rtsp::parse_stream_uri("rtsps://10.0.0.5/a", "10.0.0.5", &uri), UriVerdict::not_rtsp);
    EXPECT_EQ(rtsp::parse_stream_uri("http://10.0.0.5/a", "10.0.0.5", &uri), UriVerdict::not_rtsp);
    // Nothing that could end or split a request line.
    EXPECT_EQ(rtsp::parse_stream_uri("rtsp://10.0.0.5/a\r\nX: y", "10.0.0.5", &uri), UriVerdict::malformed);
    EXPECT_EQ(rtsp::parse_stream_uri("rtsp://10.0.0.5/a b", "10.0.0.5", &uri), UriVerdict::malformed);
    EXPECT_EQ(rtsp::parse_stream_uri("rtsp://10.0.0.5/\xC3\xA9", "10.0.0.5", &uri), UriVerdict::malformed);
    for (const char* port : {":", ":0", ":65536", ":12a", ":-1"})
        EXPECT_EQ(rtsp::parse_stream_uri(std::string("rtsp://10.0.0.5") + port + "/a", "10.0.0.5", &uri),
                  UriVerdict::malformed)
            << port;
    EXPECT_EQ(rtsp::parse_stream_uri("rtsp:///a", "10.0.0.5", &uri), UriVerdict::malformed);
    EXPECT_EQ(rtsp::parse_stream_uri("rtsp://10.0.0.5/" + std::string(1100, 'a'), "10.0.0.5", &uri),
              UriVerdict::malformed);
}

TEST(StreamUri, FfmpegGetsTheLoginEncodedAndTracesNever) {
    rtsp::StreamUri uri{"10.0.0.5", 554, "/s"};
    std::string url;
    ASSERT_TRUE(rtsp::ffmpeg_url(uri, "Admin", "p:w@d /%+", &url));
    EXPECT_EQ(url, "rtsp://Admin:p%3Aw%40d%20%2F%25%2B@10.0.0.5:554/s");
    ASSERT_TRUE(rtsp::ffmpeg_url(uri, "", "ignored", &url));
    EXPECT_EQ(url, "rtsp://10.0.0.5:554/s");
    EXPECT_FALSE(rtsp::ffmpeg_url(uri, "a\"b", "x", &url));
    EXPECT_FALSE(rtsp::ffmpeg_url(uri, "a\r\nb", "x", &url));
    EXPECT_FALSE(rtsp::ffmpeg_url(uri, "Admin", std::string(100, '/'), &url));  // 300 bytes encoded
    EXPECT_EQ(rtsp::plain_uri(uri), "rtsp://10.0.0.5:554/s");

    EXPECT_EQ(rtsp::without_logins("[rtsp @ 0x1] Opening rtsp://Admin:p%40w@10.0.0.5:554/s failed"),
              "[rtsp @ 0x1] Opening rtsp://10.0.0.5:554/s failed");
    EXPECT_EQ(rtsp::without_logins("a://u:p@h b://h/x@y c://u@h"), "a://h b://h/x@y c://h");
    EXPECT_EQ(rtsp::without_logins("mail@host, x://"), "mail@host, x://");
}

TEST(ReplyHead, StatusAndChallenges) {
    rtsp::ReplyHead head;
    EXPECT_EQ(rtsp::parse_reply_head("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n", &head), rtsp::HeadParse::incomplete);
    ASSERT_EQ(rtsp::parse_reply_head("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nwww-authenticate:  Basic realm=\"a\"\r\n"
                                     "WWW-Authenticate: DIGEST realm=\"a\", nonce=\"b\"\r\n\r\nbody",
                                     &head),
              rtsp::HeadParse::done);
    EXPECT_EQ(head.status, 401);
    EXPECT_TRUE(head.basic);
    EXPECT_TRUE(head.digest);
    ASSERT_EQ(rtsp::parse_reply_head("RTSP/1.0 200 OK\r\nbroken line\r\n\r\n", &head), rtsp::HeadParse::done);
    EXPECT_EQ(head.status, 200);
    EXPECT_FALSE(head.digest);
    for (const char* bad : {"HTTP/1.1 200 OK\r\n\r\n", "RTSP/1.0 2x0 OK\r\n\r\n", "RTSP/1.0 099 Low\r\n\r\n",
                            "RTSP/1.0\r\n\r\n", "\r\n\r\n"})
        EXPECT_EQ(rtsp::parse_reply_head(bad, &head), rtsp::HeadParse::malformed) << bad;
    EXPECT_EQ(rtsp::parse_reply_head(std::string(rtsp::kMaxReplyHead + 1, 'a'), &head), rtsp::HeadParse::malformed);
}

TEST(LiveTimeCode, RoundTripAndDamage) {
    const int width = 640, height = 360;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 0x80);
    const std::int64_t when = 1'700'000'123'456;
    draw_live_time_code(rgb.data(), width, height, when);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        pixels[i * 4] = rgb[i * 3 + 2];  // 0xffRRGGBB on a little-endian machine: B, G, R, 0xff
        pixels[i * 4 + 1] = rgb[i * 3 + 1];
        pixels[i * 4 + 2] = rgb[i * 3];
        pixels[i * 4 + 3] = 0xFF;
    }
    std::int64_t read = 0;
    ASSERT_TRUE(read_live_time_code(pixels.data(), width, height, width * 4, &read));
    EXPECT_EQ(read, when);
    // One cell read wrong fails the check rather than giving another time.
    const int cell = width / kLiveTimeCodeCells;
    for (int y = height - cell; y < height; ++y)
        for (int x = 5 * cell; x < 6 * cell; ++x)
            for (int c = 0; c < 3; ++c) pixels[(static_cast<std::size_t>(y) * width + x) * 4 + c] ^= 0xFF;
    EXPECT_FALSE(read_live_time_code(pixels.data(), width, height, width * 4, &read));
    EXPECT_FALSE(read_live_time_code(pixels.data(), 100, height, 400, &read));  // too narrow to carry one
}

TEST(RtspFault, TextsAndSliceNoise) {
    RtspFault fault;
    ASSERT_TRUE(parse_rtsp_fault("garbage=2500", &fault));
    EXPECT_EQ(fault.kind, RtspFault::Kind::garbage);
    EXPECT_EQ(fault.after_ms, 2500);
    EXPECT_EQ(rtsp_fault_text(fault), "garbage=2500");
    ASSERT_TRUE(parse_rtsp_fault("none", &fault));
    EXPECT_EQ(rtsp_fault_text(fault), "none");
    for (const char* bad : {"stall", "stall=", "stall=-1", "stall=5x", "hang=5", "=5"})
        EXPECT_FALSE(parse_rtsp_fault(bad, &fault)) << bad;

    // An SPS, a PPS and an IDR slice: only the slice's data becomes noise.
    std::vector<std::uint8_t> stream = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1F, 0, 0, 1, 0x68, 0xCE, 0x3C,
                                        0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x00, 0x00, 0x21};
    const std::vector<std::uint8_t> before = stream;
    std::uint32_t seed = 1;
    corrupt_slices(RtspCodec::h264, stream.data(), stream.size(), seed);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 18, stream.begin()));
    for (std::size_t i = 18; i < stream.size(); ++i) EXPECT_GE(stream[i], 0x80) << i;

    // H.265: a VPS (type 32) stays, an IDR slice (type 19) after its two header bytes does not.
    std::vector<std::uint8_t> hevc = {0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0, 0, 1, 0x26, 0x01, 0xAF, 0x00, 0x12};
    const std::vector<std::uint8_t> hevc_before = hevc;
    corrupt_slices(RtspCodec::h265, hevc.data(), hevc.size(), seed);
    EXPECT_TRUE(std::equal(hevc_before.begin(), hevc_before.begin() + 12, hevc.begin()));
    for (std::size_t i = 12; i < hevc.size(); ++i) EXPECT_GE(hevc[i], 0x80) << i;
}
