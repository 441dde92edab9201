package it.quorvane.demo;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/** Demo control module, second step: turns the DGN file into the WRI report beside it. */
public final class ControlloWri {
    public static void main(String[] args) throws Exception {
        String dgn = args[0];
        List<String> report = new ArrayList<>();
        report.add("ESITO CONTROLLO TELEMATICO");
        report.add("==========================");
        int errors = 0;
        for (String line : Files.readAllLines(Paths.get(dgn), StandardCharsets.ISO_8859_1)) {
            String[] parts = line.split("\\|", 3);
            if (!parts[1].equals("OK")) errors++;
            report.add(String.format("riga %4s  %-24s %s", parts[0], parts[1], parts[2]));
        }
        report.add("");
        report.add(errors == 0 ? "Nessun errore rilevato." : "Errori rilevati: " + errors);
        String wri = dgn.substring(0, dgn.length() - ".dgn".length()) + ".wri";
        Files.write(Paths.get(wri), report, StandardCharsets.ISO_8859_1);
    }
}
