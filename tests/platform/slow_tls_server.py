"""An HTTPS server for one request that reads its body slowly.

Arguments: certificate file, key file, bytes a second. Prints the port it
listens on, then "read N" after each piece of the body it has read, and
answers 200 with a small JSON body once the whole body is in.
"""
import socket
import ssl
import sys
import time

certificate, key, rate = sys.argv[1], sys.argv[2], int(sys.argv[3])
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
listener = socket.socket()
# A small window: what the kernel acknowledges stays close to what is read.
listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16 * 1024)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
connection = context.wrap_socket(listener.accept()[0], server_side=True)

received = b""
while b"\r\n\r\n" not in received:
    received += connection.recv(1)
head = received.decode("latin-1").lower()
length = int(head.split("content-length:")[1].split("\r\n")[0])
pause = 0.02
body = 0
while body < length:
    time.sleep(pause)
    piece = connection.recv(min(int(rate * pause), length - body))
    if not piece:
        break
    body += len(piece)
    print("read", body, flush=True)
reply = b'{"text":"over tls"}'
connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                   + str(len(reply)).encode() + b"\r\n\r\n" + reply)
connection.close()
