// The SMTP client against a scripted peer on a socket pair: what no real
// server does on request (multi-line greetings, early closes, silence, long
// lines), the results and which commands went out; the message encoding;
// base64.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mzsyslogd/syslog_mail.h"

namespace {

// One step of the peer: what it sends, then (unless `close`) one line it reads.
struct Step {
  std::string send;
  bool close = false;   // hang up after sending
  bool silent = false;  // send nothing more, keep the line open until the client goes
};

// Runs `script` on one end of a socket pair; every line the client sent (DATA
// content as one piece up to the final ".") lands in `got`.
class Peer {
 public:
  // Both ends exist and client is set before the thread starts. No test closes client itself, so
  // apart from steps that hang up, run() ends only when smtpDialogue closes its end, and join()
  // waits for that.
  explicit Peer(std::vector<Step> script) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    client = sv[0];
    thread_ = std::thread([this, fd = sv[1], script = std::move(script)] { run(fd, script); });
  }
  ~Peer() {
    if (thread_.joinable()) thread_.join();
  }
  // The peer thread fills got without a lock, so a test may read got only after this returns.
  void join() { thread_.join(); }
  int client = -1;
  std::vector<std::string> got;

 private:
  // One line (or the DATA content once the client said DATA).
  static bool readUnit(int fd, bool data, std::string& out) {
    out.clear();
    char ch;
    // Reading byte by byte stops exactly at the end of one unit, so nothing of the next command is
    // swallowed. If the client closes midway the function returns false and the callers drop the
    // partial text.
    while (read(fd, &ch, 1) == 1) {
      out += ch;
      if (!data && out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) return true;
      if (data && out.size() >= 5 && out.compare(out.size() - 5, 5, "\r\n.\r\n") == 0) return true;
    }
    return false;
  }
  // Plays the steps in lockstep: send one reply, read one unit, go on. A step's unit is therefore
  // the client's answer to that step's reply, and a script too short for the dialogue leaves the
  // client waiting for a reply that never comes.
  void run(int fd, const std::vector<Step>& script) {
    bool data = false;
    for (const Step& s : script) {
      // MSG_NOSIGNAL turns a send to a client that has already hung up into an error, ignored
      // here, instead of a SIGPIPE that would kill the test program.
      if (!s.send.empty()) (void)!send(fd, s.send.data(), s.send.size(), MSG_NOSIGNAL);
      // Hanging up comes before the read, so a command the client may have sent in reply to this
      // step is never recorded; that is why "closed after the greeting" expects no commands.
      if (s.close) {
        close(fd);
        return;
      }
      if (s.silent) {
        char ch;
        while (read(fd, &ch, 1) == 1) {
        }
        break;
      }
      std::string unit;
      if (!readUnit(fd, data, unit)) break;
      got.push_back(unit);
      // Only the unit straight after DATA is read as content; that content is not itself
      // "DATA\r\n", so the flag falls back to false for the following command.
      data = unit == "DATA\r\n";
    }
    // Whatever the client still sends (a QUIT) is recorded too.
    std::string rest;
    while (readUnit(fd, false, rest)) got.push_back(rest);
    close(fd);
  }
  std::thread thread_;
};

SmtpMailJob job(int auth = 0) {
  SmtpMailJob j{};
  strcpy(j.server, "192.0.2.1");
  j.port = 25;
  strcpy(j.sender, "ap@example.org");
  strcpy(j.recipient, "admin@example.org");
  strcpy(j.subject, "AP-1  System Log");
  j.body = "#2026-01-01 00:00:00,[sysTime]/3/a=b\r\n";
  j.auth = auth;
  strcpy(j.user, "user");
  strcpy(j.password, "secret");
  return j;
}

bool sent(const std::vector<std::string>& got, const std::string& prefix) {
  for (const auto& g : got)
    if (g.rfind(prefix, 0) == 0) return true;
  return false;
}

const Step kOk{"250 ok\r\n"};

TEST(SmtpDialogue, ResultsAndCommands) {
  // The base64 of job()'s "user" and "secret" with the line end of the wire; changing those two
  // fields means changing these.
  const std::string user64 = "dXNlcg==\r\n", pass64 = "c2VjcmV0\r\n";
  struct Case {
    const char* what;
    std::vector<Step> script;
    int auth;
    int result;
    std::vector<std::string> commands;  // the client's lines in order (DATA content left out)
  } cases[] = {
      {"plain delivery",
       {{"220 hi\r\n"}, kOk, kOk, kOk, {"354 go\r\n"}, kOk, {"250 queued\r\n"}},
       0,
       SMTP_OK,
       {"EHLO localhost\r\n", "MAIL FROM: <ap@example.org>\r\n", "RCPT TO: <admin@example.org>\r\n", "DATA\r\n",
        "", "QUIT\r\n"}},
      // The whole greeting is read before EHLO, so every later reply stays in step.
      {"multi-line greeting",
       {{"220-one\r\n220-two\r\n220 three\r\n"}, {"250-me\r\n250 8BITMIME\r\n"}, kOk, kOk, {"354 go\r\n"},
        {"250 queued\r\n"}},
       0,
       SMTP_OK,
       {"EHLO localhost\r\n", "MAIL FROM: <ap@example.org>\r\n", "RCPT TO: <admin@example.org>\r\n", "DATA\r\n",
        "", "QUIT\r\n"}},
      {"EHLO refused, HELO taken",
       {{"220 hi\r\n"}, {"500 what\r\n"}, kOk, kOk, kOk, {"354 go\r\n"}, {"250 queued\r\n"}},
       0,
       SMTP_OK,
       {"EHLO localhost\r\n", "HELO localhost\r\n", "MAIL FROM: <ap@example.org>\r\n",
        "RCPT TO: <admin@example.org>\r\n", "DATA\r\n", "", "QUIT\r\n"}},
      {"AUTH LOGIN", {{"220 hi\r\n"}, {"250 AUTH LOGIN\r\n"}, {"334 VXNlcm5hbWU6\r\n"}, {"334 UGFzc3dvcmQ6\r\n"},
                      {"235 ok\r\n"}, kOk, kOk, {"354 go\r\n"}, {"250 queued\r\n"}},
       1, SMTP_OK,
       {"EHLO localhost\r\n", "AUTH LOGIN\r\n", user64, pass64, "MAIL FROM: <ap@example.org>\r\n",
        "RCPT TO: <admin@example.org>\r\n", "DATA\r\n", "", "QUIT\r\n"}},
      // A refused password ends it without QUIT.
      {"535 to the password",
       {{"220 hi\r\n"}, kOk, {"334 VXNlcm5hbWU6\r\n"}, {"334 UGFzc3dvcmQ6\r\n"}, {"535 no\r\n"}},
       1,
       SMTP_ERR_AUTH,
       {"EHLO localhost\r\n", "AUTH LOGIN\r\n", user64, pass64}},
      {"greeting refused", {{"554 go away\r\n"}}, 0, SMTP_ERR_SERVER, {"QUIT\r\n"}},
      {"HELO refused too", {{"220 hi\r\n"}, {"500 no\r\n"}, {"501 no\r\n"}}, 0, SMTP_ERR_SERVER,
       {"EHLO localhost\r\n", "HELO localhost\r\n", "QUIT\r\n"}},
      {"recipient refused", {{"220 hi\r\n"}, kOk, kOk, {"550 unknown\r\n"}}, 0, SMTP_ERR_ADDRESS,
       {"EHLO localhost\r\n", "MAIL FROM: <ap@example.org>\r\n", "RCPT TO: <admin@example.org>\r\n"}},
      {"message refused", {{"220 hi\r\n"}, kOk, kOk, kOk, {"354 go\r\n"}, {"554 spam\r\n"}}, 0, SMTP_ERR_DATA,
       {"EHLO localhost\r\n", "MAIL FROM: <ap@example.org>\r\n", "RCPT TO: <admin@example.org>\r\n", "DATA\r\n",
        ""}},
      // An early close is no success, whatever step it comes at.
      {"closed after the greeting", {{"220 hi\r\n", true}}, 0, SMTP_ERR_SERVER, {}},
      {"closed after EHLO", {{"220 hi\r\n"}, {"", true}}, 0, SMTP_ERR_SERVER, {"EHLO localhost\r\n"}},
      {"closed after RCPT", {{"220 hi\r\n"}, kOk, kOk, {"", true}}, 0, SMTP_ERR_ADDRESS,
       {"EHLO localhost\r\n", "MAIL FROM: <ap@example.org>\r\n", "RCPT TO: <admin@example.org>\r\n"}},
      {"closed during DATA", {{"220 hi\r\n"}, kOk, kOk, kOk, {"354 go\r\n"}, {"", true}}, 0, SMTP_ERR_DATA,
       {"EHLO localhost\r\n", "MAIL FROM: <ap@example.org>\r\n", "RCPT TO: <admin@example.org>\r\n", "DATA\r\n",
        ""}},
      // Silence ends at the bounded wait (1 s here).
      {"silent after the greeting", {{"220 hi\r\n"}, {"", false, true}}, 0, SMTP_ERR_SERVER,
       {"EHLO localhost\r\n"}},
      {"silent after DATA", {{"220 hi\r\n"}, kOk, kOk, kOk, {"354 go\r\n"}, {"", false, true}}, 0, SMTP_ERR_DATA,
       {"EHLO localhost\r\n", "MAIL FROM: <ap@example.org>\r\n", "RCPT TO: <admin@example.org>\r\n", "DATA\r\n",
        ""}},
      // A refused STARTTLS leaves the plain connection as it was.
      {"STARTTLS refused", {{"220 hi\r\n"}, {"250-me\r\n250 STARTTLS\r\n"}, {"454 not now\r\n"}, kOk, kOk,
                            {"354 go\r\n"}, {"250 queued\r\n"}},
       0, SMTP_OK,
       {"EHLO localhost\r\n", "STARTTLS\r\n", "MAIL FROM: <ap@example.org>\r\n", "RCPT TO: <admin@example.org>\r\n",
        "DATA\r\n", "", "QUIT\r\n"}},
      // Bytes behind the STARTTLS answer would pass as protected replies.
      {"data behind the STARTTLS answer", {{"220 hi\r\n"}, {"250 STARTTLS\r\n"}, {"220 go\r\n250 fake\r\n"}}, 0,
       SMTP_ERR_SERVER, {"EHLO localhost\r\n", "STARTTLS\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Peer peer(c.script);
    EXPECT_EQ(smtpDialogue(peer.client, job(c.auth), 1), c.result);
    peer.join();
    std::vector<std::string> commands;
    // Content is recognised by its end mark, which no single command can hold because readUnit
    // stops at the first CRLF. It becomes "", so the case checks where the content came but not
    // its text.
    for (const auto& g : peer.got) commands.push_back(g.find("\r\n.\r\n") != std::string::npos ? "" : g);
    EXPECT_EQ(commands, c.commands);
  }
}

TEST(SmtpDialogue, BadAddressesNeverReachTheWire) {
  SmtpMailJob j = job();
  strcpy(j.recipient, "a@b>\r\nRCPT TO: <c@d");
  Peer peer({{"220 hi\r\n"}, kOk});
  EXPECT_EQ(smtpDialogue(peer.client, j, 1), SMTP_ERR_ADDRESS);
  peer.join();
  EXPECT_FALSE(sent(peer.got, "RCPT"));
  // The sender itself is valid, so the absence of MAIL shows that both addresses are checked
  // before either command is sent.
  EXPECT_FALSE(sent(peer.got, "MAIL"));
}

TEST(SmtpDialogue, NoCredentialInWarnings) {
  testing::internal::CaptureStderr();
  Peer peer({{"220 hi\r\n"}, kOk, {"334 x\r\n"}, {"334 y\r\n"}, {"535 no\r\n"}});
  EXPECT_EQ(smtpDialogue(peer.client, job(1), 1), SMTP_ERR_AUTH);
  peer.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("secret"), std::string::npos);
  EXPECT_EQ(err.find("c2VjcmV0"), std::string::npos);
}

TEST(SmtpReply, Classes) {
  const std::string longLine = "250" + std::string(5000, 'x') + "\r\n";
  struct Case {
    std::string in;
    // Replies starting with 1, 2 or 3 give 0, those with 4 give 75 and those with 5 give 69; a
    // line without a code gives 76, and input that ends before a complete reply gives
    // SMTP_REPLY_NONE.
    int want;
    size_t lines;
  } cases[] = {
      {"220 ok\r\n", 0, 1},
      {"354 go\r\n", 0, 1},
      {"100 x\r\n", 0, 1},
      {"421 busy\r\n", 75, 1},
      {"550 no\r\n", 69, 1},
      {"x\r\n", 76, 1},
      {"\r\n", 76, 1},
      {"250-a\r\n250-b\r\n250 c\r\n", 0, 3},
      {"452-a\r\n452 b\r\n", 75, 2},
      {"250 bare lf\n", 0, 1},
      // A long line is cut; its rest is dropped, never read as a reply of its own.
      {longLine + "550 next\r\n", 0, 1},
      {"", SMTP_REPLY_NONE, 0},
      {"250 no line end", SMTP_REPLY_NONE, 0},
      {"250-open continuation\r\n", SMTP_REPLY_NONE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 40));
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(write(sv[1], c.in.data(), c.in.size()), static_cast<ssize_t>(c.in.size()));
    // After the input the reader meets end of file, so incomplete replies end at once rather than
    // after the replySeconds wait.
    shutdown(sv[1], SHUT_WR);
    SmtpConn conn;
    conn.fd = sv[0];
    conn.replySeconds = 1;
    EXPECT_EQ(smtpGetReply(conn, nullptr), c.want);
    EXPECT_EQ(conn.lines.size(), c.lines);
    for (const auto& l : conn.lines) EXPECT_LT(l.size(), SMTP_LINE_MAX);
    // The same conn reads on where the first call stopped. A 69 for "550 next" shows the rest of
    // the long line was skipped up to its own line end; had it been read as a reply, its x's would
    // have given 76.
    if (c.in == longLine + "550 next\r\n") {
      EXPECT_EQ(smtpGetReply(conn, nullptr), 69);
    }
    close(sv[0]);
    close(sv[1]);
  }
}

// Quoted-printable as a reader decodes it (RFC 2045), for the round trip.
std::string qpDecode(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // A soft line break yields nothing. The i += 2 and the loop's own step together pass all three
    // characters.
    if (in[i] == '=' && in.compare(i, 3, "=\r\n") == 0) {
      i += 2;
    } else if (in[i] == '=' && i + 2 < in.size()) {
      // "=3D" gives hex 3D, 61, which is '='.
      out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

TEST(SmtpMessage, BodyEncoding) {
  const std::string longLine(200, 'L');
  struct Case {
    std::string body;
    std::string encoded;  // "" when only the round trip is checked
    std::string decoded;  // what a reader gets
  } cases[] = {
      {"a=b\r\n", "a=3Db\r\n", "a=b\r\n"},
      {"tail \r\n", "tail=20\r\n", "tail \r\n"},
      {"tab\t\r\n", "tab=09\r\n", "tab\t\r\n"},
      {"in side\r\n", "in side\r\n", "in side\r\n"},
      {"\xe4\x01\r\n", "=E4=01\r\n", "\xe4\x01\r\n"},
      // Bare CR and LF become line ends of their own.
      {"a\rb\nc", "a\r\nb\r\nc\r\n", "a\r\nb\r\nc\r\n"},
      {".\r\n", ".\r\n", ".\r\n"},
      {longLine + "\r\n", "", longLine + "\r\n"},
      {std::string(74, 'x') + "==\r\n", "", std::string(74, 'x') + "==\r\n"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 30));
    const std::string e = qpEncode(c.body);
    if (!c.encoded.empty()) {
      EXPECT_EQ(e, c.encoded);
    }
    // For 74 x's and "==" the escapes would make an 80-character line (74 + 2 * 3), so a break is
    // needed near them; one placed inside "=3D" would spoil the decoded text here.
    EXPECT_EQ(qpDecode(e), c.decoded);
    for (size_t at = 0, end; at < e.size(); at = end + 2) {
      end = e.find("\r\n", at);
      // Has to stop the test: with end at npos, end + 2 wraps round to 1 and the loop would never
      // finish.
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - at, 76u);
    }
  }
}

TEST(SmtpMessage, HeadersAndDotStuffing) {
  SmtpMailJob j = job();
  j.body = "#T,[x]/3/one\r\n.\r\n..two\r\n";
  // A line break kept in the subject would start a Bcc header of its own; CR and LF each become a
  // space, so two stand before "Bcc:".
  strcpy(j.subject, "AP\r\nBcc: x@y");
  const std::string m = smtpMessage(j);
  EXPECT_EQ(m,
            "From: ap@example.org\r\nTo: admin@example.org\r\nSubject: AP  Bcc: x@y\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
            "System Log:\r\n#T,[x]/3/one\r\n..\r\n...two\r\n");
  // smtpMessage does not add the end mark itself, and dot stuffing keeps the body's lone "." from
  // looking like one, which would end DATA early.
  EXPECT_EQ(m.find("\r\n.\r\n"), std::string::npos);
}

TEST(Base64, Rfc4648AndLimits) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const Case& c : cases) {
    char dst[64];
    // The length is passed separately because the last case starts with a zero byte. Its bytes 00
    // FF FE split into the 6-bit values 0, 15, 63 and 62, giving "AP/+" and so covering the
    // alphabet's last two characters.
    const auto* src = reinterpret_cast<const unsigned char*>(c.in.data());
    ASSERT_EQ(b64_encode(dst, sizeof dst, src, static_cast<int>(c.in.size())), static_cast<int>(c.out.size()));
    EXPECT_EQ(dst, c.out);
    unsigned char back[64];
    ASSERT_EQ(b64_decode(back, sizeof back, dst, static_cast<int>(c.out.size())), static_cast<int>(c.in.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), c.in.size()), c.in);
  }
  char dst[9];
  const auto* six = reinterpret_cast<const unsigned char*>("foobar");
  EXPECT_EQ(b64_encode(dst, 9, six, 6), 8);  // exactly (6+2)/3*4+1
  // Eight bytes would hold the characters but not the closing zero, so it is refused rather than
  // cut.
  EXPECT_EQ(b64_encode(dst, 8, six, 6), -1);
  // A null source counts as empty input and still leaves a valid empty string, while a null or
  // zero-size target or a negative length is an error.
  EXPECT_EQ(b64_encode(dst, 9, nullptr, 6), 0);
  EXPECT_STREQ(dst, "");
  EXPECT_EQ(b64_encode(nullptr, 9, six, 6), -1);
  EXPECT_EQ(b64_encode(dst, 0, six, 6), -1);
  EXPECT_EQ(b64_encode(dst, 9, six, -1), -1);
  unsigned char out[16];
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9*", "=Zm9"})
    EXPECT_EQ(b64_decode(out, sizeof out, bad, static_cast<int>(strlen(bad))), -1) << bad;
  EXPECT_EQ(b64_decode(out, 2, "Zm9v", 4), -1);
}

}  // namespace
