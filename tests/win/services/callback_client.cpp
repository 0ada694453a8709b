// A small Windows program that plays the browser for the receiver tests under Wine: it connects
// to 127.0.0.1:<port>, sends <request>, shuts down writing and prints everything it receives.
// Usage: callback_client <port> <request line>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: callback_client <port> <request line>\n");
    return 2;
  }
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 3;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 4;
  std::string request = std::string(argv[2]) + "\r\n\r\n";
  send(s, request.data(), static_cast<int>(request.size()), 0);
  shutdown(s, SD_SEND);
  char buf[4096];
  int n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) std::fwrite(buf, 1, static_cast<std::size_t>(n), stdout);
  closesocket(s);
  return 0;
}
