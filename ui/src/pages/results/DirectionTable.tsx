import { Fragment, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { LoadDirection } from "../../bridge/records";
import { LOAD_DIRECTIONS } from "../../diagnose/added_latency";

/**
 * A Results card's table of one row per direction, upload first: `className` names the table
 * and, with "-box", the box that lets it scroll sideways on a narrow screen.
 */
export default function DirectionTable({
  className,
  columns,
  row,
}: {
  className: string;
  columns: string[];
  row: (direction: LoadDirection) => ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <div className={`${className}-box`}>
      <table className={className}>
        <thead>
          <tr>
            <th scope="col">
              <span className="visually-hidden">{t("results.load_direction")}</span>
            </th>
            {columns.map((column) => (
              <th scope="col" key={column}>
                {column}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {LOAD_DIRECTIONS.map((direction) => (
            <Fragment key={direction}>{row(direction)}</Fragment>
          ))}
        </tbody>
      </table>
    </div>
  );
}
