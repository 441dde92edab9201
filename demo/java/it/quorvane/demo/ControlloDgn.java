package it.quorvane.demo;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * Demo control module, first step: checks a telematic file of "CODE;FIELD=VALUE;..." records
 * and writes the diagnostic file (and the DCM file when asked): one line per record with its
 * verdict. Arguments: telematic file, DGN file, optional DCM file.
 */
public final class ControlloDgn {
    public static void main(String[] args) throws Exception {
        List<String> lines = Files.readAllLines(Paths.get(args[0]), StandardCharsets.ISO_8859_1);
        List<String> diagnosis = new ArrayList<>();
        int errors = 0;
        for (int i = 0; i < lines.size(); i++) {
            String record = lines.get(i).trim();
            if (record.isEmpty()) continue;
            String verdict = check(record);
            if (!verdict.equals("OK")) errors++;
            diagnosis.add((i + 1) + "|" + verdict + "|" + record);
        }
        System.out.println("Controllo di " + diagnosis.size() + " record: " + errors + " errori");
        Files.write(Paths.get(args[1]), diagnosis, StandardCharsets.ISO_8859_1);
        if (args.length > 2) {
            Files.write(Paths.get(args[2]), List.of("record=" + diagnosis.size(), "errori=" + errors),
                        StandardCharsets.ISO_8859_1);
        }
        // A scratch file in the run folder, named by the catalogue so that the launcher removes it.
        Files.write(Path.of("controllo.tmp"), List.of("scratch"), StandardCharsets.ISO_8859_1);
    }

    /** A record needs a code of one letter and a fiscal code of 16 characters. */
    static String check(String record) {
        String[] parts = record.split(";");
        if (parts[0].length() != 1) return "ERRORE tipo record";
        for (String part : parts) {
            if (part.startsWith("CF=") && part.length() != 19) return "ERRORE codice fiscale";
        }
        return "OK";
    }
}
