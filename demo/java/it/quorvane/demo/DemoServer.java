package it.quorvane.demo;

import com.sun.net.httpserver.HttpServer;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * A loopback HTTP server for the demo's online update: serves the files of a folder under
 * /dl/, for GET and POST alike, writes its port into a file and stops after a time limit.
 * Arguments: folder, port file, seconds to live.
 */
public final class DemoServer {
    public static void main(String[] args) throws Exception {
        Path root = Paths.get(args[0]);
        HttpServer server = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        server.createContext("/dl/", exchange -> {
            Path file = root.resolve(exchange.getRequestURI().getPath().substring(4)).normalize();
            exchange.getRequestBody().readAllBytes();
            if (file.startsWith(root) && Files.isRegularFile(file)) {
                byte[] body = Files.readAllBytes(file);
                exchange.sendResponseHeaders(200, body.length);
                exchange.getResponseBody().write(body);
            } else {
                exchange.sendResponseHeaders(404, -1);
            }
            exchange.close();
        });
        server.start();
        Files.writeString(Paths.get(args[1]), Integer.toString(server.getAddress().getPort()));
        Thread.sleep(Long.parseLong(args[2]) * 1000);
        server.stop(0);
    }
}
