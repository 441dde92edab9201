package it.quorvane.demo;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import java.util.Properties;
import java.io.Reader;

/**
 * Demo Gerico engine: reads a source file of "key=value" lines (ricavi, costi, addetti),
 * computes a simple congruity figure and writes esito{NN}.txt beside the source, NN being
 * the last two digits of the source name when it ends with two digits.
 * Arguments: a second class name, "-elabora", the source file.
 */
public final class GericoDemo {
    public static void main(String[] args) throws Exception {
        Path source = Paths.get(args[args.length - 1]).toAbsolutePath();
        Properties data = new Properties();
        try (Reader in = Files.newBufferedReader(source, StandardCharsets.ISO_8859_1)) {
            data.load(in);
        }
        double revenue = Double.parseDouble(data.getProperty("ricavi", "0"));
        double costs = Double.parseDouble(data.getProperty("costi", "0"));
        int staff = Integer.parseInt(data.getProperty("addetti", "1"));
        double expected = costs * 1.25 + staff * 18000.0;
        boolean congruous = revenue >= expected;

        String name = source.getFileName().toString();
        int dot = name.lastIndexOf('.');
        String stem = dot > 0 ? name.substring(0, dot) : name;
        String number = stem.length() > 2 && stem.substring(stem.length() - 2).chars().allMatch(Character::isDigit)
                ? stem.substring(stem.length() - 2) : "";
        Path folder = source.getParent();
        Files.write(folder.resolve("Gerico" + number + ".txt"), List.of("calcolo in corso"), StandardCharsets.ISO_8859_1);
        Files.write(folder.resolve("esito" + number + ".txt"), List.of(
                "ESITO STUDI DI SETTORE",
                String.format("ricavi dichiarati   %12.2f", revenue),
                String.format("ricavi di congruita %12.2f", expected),
                congruous ? "Posizione CONGRUA" : "Posizione NON CONGRUA"), StandardCharsets.ISO_8859_1);
        System.out.println("Gerico demo: " + (congruous ? "congruo" : "non congruo"));
    }
}
